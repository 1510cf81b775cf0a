#pragma once

#include "measure/EventReport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Runs the user's program (a path, or a name looked up in PATH) at each start and end of an event, with the
// event as its arguments: kind, "start" or "end", host, address, start time (UTC, ISO 8601 with
// milliseconds), duration in ms, requests lost, cause. The program is started directly, never through a
// shell, so every argument reaches it as it stands; its input is empty and its output is discarded. The
// window never waits for it: a thread of the hook's own reaps each program and kills one still running after
// the time limit.
class EventHook {
public:
    static constexpr std::chrono::milliseconds DefaultTimeLimit{10000};

    explicit EventHook(std::string program, std::chrono::milliseconds timeLimit = DefaultTimeLimit);
    // Programs still running are left to finish on their own; only their time limit ends with the
    // hook.
    ~EventHook();
    EventHook(const EventHook&) = delete;
    EventHook& operator=(const EventHook&) = delete;

    static std::vector<std::string> arguments(const EventReport& report);

    // Starts the program for the event; the process id, or -1 when it could not be started
    // (errno tells why).
    pid_t run(const EventReport& report);
    // How many programs this hook started that have not ended yet.
    int running() const;

private:
    struct Child {
        pid_t pid = -1;
        std::chrono::steady_clock::time_point deadline;
    };
    void reap();

    std::string program_;
    std::chrono::milliseconds timeLimit_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Child> children_;
    bool stopping_ = false;
    std::thread reaper_;
};
