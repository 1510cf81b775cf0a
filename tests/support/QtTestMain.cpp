/*
 * Starts the test program by handing its arguments to runQtTests.
 */
#include "tests/support/QtTestRun.h"

int main(int argc, char** argv) {
    return runQtTests(argc, argv);
}
