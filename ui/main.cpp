/*
 * Hands the arguments to the application object, whose result becomes the exit status.
 */
#include "ui/CVardeloApp.h"

int main(int argc, char** argv) {
    CVardeloApp application;
    return application.InitInstance(argc, argv);
}
