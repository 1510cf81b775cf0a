#pragma once

#include "measure/EventReport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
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
    // Programs not yet started are dropped; one still running is left to finish on its own.
    ~EventHook();
    EventHook(const EventHook&) = delete;
    EventHook& operator=(const EventHook&) = delete;

    static std::vector<std::string> arguments(const EventReport& report);

    // Queues the program for the event.
    void run(const EventReport& report);
    // How many programs are queued or running.
    int pending() const;
    // How many could not be started (no such program, not executable).
    int failedStarts() const;

private:
    pid_t start(std::vector<std::string> words) const;
    void work();

    std::string program_;
    std::chrono::milliseconds timeLimit_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<std::string>> queue_;
    pid_t running_ = -1;
    std::chrono::steady_clock::time_point deadline_;
    int failedStarts_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};
