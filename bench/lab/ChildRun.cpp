/*
 * Runs a command to its end, gathering its stdout and stderr in one string while sampling how much
 * CPU time its threads have used. The end of the pipe, not the child's exit, ends the read loop;
 * only then is the child reaped for its exit status and total CPU time. Samples are kept by thread
 * id, so a thread that finishes early still counts with its last reading.
 */
#include "bench/lab/ChildRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace {

// Time on the CPU of each thread of a process, by thread id, in seconds (the first field of
// schedstat, in nanoseconds).
void sampleThreads(pid_t process, std::map<long, double>& cpuByThread) {
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (!directory) {
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // A thread can exit between the listing and this open; the read then fails and its earlier
        // figure stays.
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        double nanoseconds = 0;
        if (schedstat >> nanoseconds) {
            cpuByThread[std::stol(entry->d_name)] = nanoseconds / 1e9;
        }
    }
    closedir(directory);
}

} // namespace

ChildRun runToEnd(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2 stay
    // open there.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawnError = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, read would never report the end of output.
    close(pipeEnds[1]);
    if (spawnError != 0) {
        close(pipeEnds[0]);
        throw std::system_error(spawnError, std::generic_category(), arguments.front());
    }
    ChildRun run;
    std::map<long, double> cpuByThread;
    char buffer[4096];
    auto nextSample = std::chrono::steady_clock::now();
    for (;;) {
        if (std::chrono::steady_clock::now() >= nextSample) {
            sampleThreads(child, cpuByThread);
            nextSample += std::chrono::milliseconds(50);
        }
        pollfd output{pipeEnds[0], POLLIN, 0};
        // The timeout keeps the sampling going while the child prints nothing.
        if (poll(&output, 1, 50) == 0) {
            continue;
        }
        const ssize_t length = read(pipeEnds[0], buffer, sizeof buffer);
        if (length > 0) {
            run.output.append(buffer, static_cast<std::size_t>(length));
        } else if (length == 0 || errno != EINTR) {
            break;
        }
    }
    // Must come before wait4, as reaping the child removes its /proc entry.
    sampleThreads(child, cpuByThread);
    for (const auto& [thread, seconds] : cpuByThread) {
        // On Linux the main thread's id equals the process id.
        if (thread != child) {
            run.otherThreadsCpuSeconds += seconds;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Death by signal follows the shell's convention: SIGKILL, 9, gives 137.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}
