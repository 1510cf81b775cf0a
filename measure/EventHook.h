#pragma once

#include "measure/EventReport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Runs the user's program (a path, or a name looked up in PATH) at each start and end of an event, with the
// event as its arguments: kind, "start" or "end", host, address, start time (UTC, ISO 8601 with
// milliseconds), duration in ms, requests lost, cause. The program is started directly, never through a
// shell, so every argument reaches it as it stands; its input is empty and its output is discarded. The
// window never waits for it: a thread of the hook's own starts the programs one after the other, reaps
// each and kills one still running after the time limit together with everything it started (its process
// group), also what a program that ended at once left behind.
//
// The queue is bounded: beyond QueueLimit waiting events the oldest is dropped, and an event that waited
// longer than MostWait is dropped when its turn comes; a program run hours late would tell of nothing
// that still holds.
class EventHook {
public:
    static constexpr std::chrono::milliseconds DefaultTimeLimit{10000};
    static constexpr std::size_t QueueLimit = 100;
    static constexpr std::chrono::minutes MostWait{1};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Each told once, on any thread: the program could not be started (the errno); events were dropped.
    struct Notices {
        std::function<void(int error)> startFailed;
        std::function<void()> fellBehind;
    };

    explicit EventHook(std::string program, std::chrono::milliseconds timeLimit = DefaultTimeLimit,
                       Notices notices = {}, Clock clock = std::chrono::steady_clock::now);
    // Programs not yet started are dropped; one still running is ended with its process group, and so is
    // what programs that ended left behind.
    ~EventHook();
    EventHook(const EventHook&) = delete;
    EventHook& operator=(const EventHook&) = delete;

    static std::vector<std::string> arguments(const EventReport& report);
    // 0 when program names something this process may run (a path, or a name found in PATH), or the
    // errno that says why not.
    static int runnable(const std::string& program);

    // Queues the program for the event.
    void run(const EventReport& report);
    // How many programs are queued or running.
    int pending() const;
    // How many could not be started (no such program, not executable).
    int failedStarts() const;
    // How many events were dropped: for a full queue, or for having waited too long.
    int dropped() const;

private:
    struct Queued {
        std::vector<std::string> words;
        std::chrono::steady_clock::time_point queuedAt;
    };
    // A process group whose leader has ended, and when whatever is left of it is killed.
    struct Group {
        pid_t id;
        std::chrono::steady_clock::time_point deadline;
    };

    // The program started in a process group of its own, or -1 with the errno in error.
    pid_t start(std::vector<std::string> words, int& error) const;
    void work();
    // Under lock_: counts an event dropped and tells the first time.
    void drop();
    // Under lock_: kills the groups left behind at their deadlines, or all of them.
    void endGroups(std::chrono::steady_clock::time_point now, bool all);

    std::string program_;
    std::chrono::milliseconds timeLimit_;
    Notices notices_;
    Clock clock_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
    pid_t running_ = -1;
    // A program taken from the queue is being started.
    bool starting_ = false;
    std::chrono::steady_clock::time_point deadline_;
    std::vector<Group> leftBehind_;
    int failedStarts_ = 0;
    int dropped_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};
