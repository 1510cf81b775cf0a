#pragma once

#include <optional>
#include <string>

// What the program prints instead of opening its window: a short usage for --help, -h or /h, the
// version for --version. Judged from the raw arguments before the toolkit starts, so both work
// without a display.
class ProgramInformation {
public:
    static std::string versionText();
    static std::string usageText();

    // The text to print and exit with status 0, or nothing when the window is to open. The first
    // argument (the program itself) is skipped; the first request found wins.
    static std::optional<std::string> requestedText(int argc, const char* const* argv);
};
