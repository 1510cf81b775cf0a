#pragma once

// The application: start-up, the main window run modally, and the end of the program when it
// closes. Writes no settings and no files.
class CVardeloApp {
public:
    // Returns the process exit status: 0 after the window closed, 1 when no window can be shown.
    int InitInstance(int& argc, char** argv);

    // Whether the toolkit can open a window here, judged before it is asked to, from the platform
    // chosen (QT_QPA_PLATFORM or -platform) and the display variables.
    static bool displayAvailable(int argc, char** argv);
};
