#pragma once

#include <string>
#include <vector>

// A program run to its end with its standard output and error captured together, and the CPU
// time it used (user and system, from wait4). The CPU time of its threads other than the main
// one is sampled from /proc (schedstat) every 50 ms while it runs, so up to their last 50 ms
// may be missing; 0 for a single-threaded program.
struct ChildRun {
    std::string output;
    double cpuSeconds = 0;
    double otherThreadsCpuSeconds = 0;
    int exitStatus = -1;
};

ChildRun runToEnd(const std::vector<std::string>& arguments);
