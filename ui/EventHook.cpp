/*
 * Runs a program for each event report, one at a time and in the order of arrival, on a worker
 * thread. The caller's side only turns a report into words and queues them; the worker takes them
 * off, spawns the program and polls until it ends or its time is up. The queue, the running
 * process id and the stop flag are shared under one lock, and a condition variable wakes the
 * worker.
 */
#include "ui/EventHook.h"

#include "measure/EventCsv.h"
#include "measure/EventText.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; it hands the child this process's environment.
extern char** environ;

namespace {

// How often the worker looks whether the running program has ended.
constexpr std::chrono::milliseconds ReapPeriod{50};

} // namespace

// The worker starts during construction, so the members it uses must be declared before it.
EventHook::EventHook(std::string program, std::chrono::milliseconds timeLimit)
    : program_(std::move(program)), timeLimit_(timeLimit), worker_([this] { work(); }) {}

EventHook::~EventHook() {
    {
        // Set under the lock so that the worker cannot miss it between testing the flag and going
        // to sleep.
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

// The order is a contract with the program: a shell script sees the kind as $1, start or end as
// $2, and the cause as $8.
std::vector<std::string> EventHook::arguments(const EventReport& report) {
    const RunEvent& event = report.event;
    return {EventText::kindName(event.kind),
            report.change == EventDetector::Change::Kind::Started ? "start" : "end",
            report.host,
            report.address.toString(),
            EventCsv::startUtc(event, report.runTimeZeroUtc),
            std::to_string(event.duration()),
            std::to_string(event.lost),
            EventText::causeText(event)};
}

void EventHook::run(const EventReport& report) {
    {
        // The words are made now, so the queue keeps no reference to the caller's report.
        const std::lock_guard guard(lock_);
        queue_.push_back(arguments(report));
    }
    changed_.notify_all();
}

int EventHook::pending() const {
    const std::lock_guard guard(lock_);
    return static_cast<int>(queue_.size()) + (running_ > 0 ? 1 : 0);
}

int EventHook::failedStarts() const {
    const std::lock_guard guard(lock_);
    return failedStarts_;
}

// Takes the words by value because argv points into their writable buffers, which must stay put
// until the spawn returns.
pid_t EventHook::start(std::vector<std::string> words) const {
    words.insert(words.begin(), program_);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so that the time limit ends whatever it started as well, and a
    // Ctrl+C in the window's terminal is not its; no signal blocked, whatever this thread blocks.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    // Zero makes the child's own pid its group id, which is what lets work() kill the group
    // through the negated pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The -1 fits the worker's tests, where only a positive id means a running program.
    return error == 0 ? pid : -1;
}

void EventHook::work() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (running_ > 0) {
            if (std::chrono::steady_clock::now() >= deadline_) {
                kill(-running_, SIGKILL);
                kill(running_, SIGKILL);
                // Reaps the killed child so that no zombie stays; until then its pid cannot be
                // reused, so the signals above reach the right process.
                waitpid(running_, nullptr, 0);
                running_ = -1;
            } else if (waitpid(running_, nullptr, WNOHANG) != 0) {
                // Both an ended child and a waitpid error land here, as neither leaves anything to
                // wait for.
                running_ = -1;
            }
        }
        if (running_ <= 0 && !queue_.empty()) {
            std::vector<std::string> words = std::move(queue_.front());
            queue_.pop_front();
            // Spawning takes a moment; the window may queue more meanwhile.
            guard.unlock();
            const pid_t pid = start(std::move(words));
            guard.lock();
            running_ = pid;
            deadline_ = std::chrono::steady_clock::now() + timeLimit_;
            // A failed start is counted and its words are gone; it is not tried again.
            failedStarts_ += pid > 0 ? 0 : 1;
            // Back to the loop's test, since a stop may have been asked for while the lock was
            // released.
            continue;
        }
        if (running_ > 0) {
            // The child's end does not signal the condition variable, hence the periodic look. A
            // newly queued report does not cut this wait short, as it could not start yet anyway.
            changed_.wait_for(guard, ReapPeriod, [this] { return stopping_; });
        } else {
            changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        }
    }
}
