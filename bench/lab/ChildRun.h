#pragma once

#include <string>
#include <vector>

// A program run to its end with its standard output and error captured together, and the CPU
// time it used (user and system, from wait4).
struct ChildRun {
    std::string output;
    double cpuSeconds = 0;
    int exitStatus = -1;
};

ChildRun runToEnd(const std::vector<std::string>& arguments);
