#include "measure/EventHook.h"

#include "measure/EventCsv.h"
#include "measure/EventText.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// How often the worker looks whether the running program has ended.
constexpr std::chrono::milliseconds ReapPeriod{50};

} // namespace

EventHook::EventHook(std::string program, std::chrono::milliseconds timeLimit, Notices notices, Clock clock)
    : program_(std::move(program)), timeLimit_(timeLimit), notices_(std::move(notices)),
      clock_(std::move(clock)), worker_([this] { work(); }) {}

EventHook::~EventHook() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

int EventHook::runnable(const std::string& program) {
    const auto runnableFile = [](const std::string& path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            return errno;
        }
        if (S_ISDIR(status.st_mode)) {
            return EISDIR;
        }
        return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
    };
    if (program.empty()) {
        return ENOENT;
    }
    if (program.find('/') != std::string::npos) {
        return runnableFile(program);
    }
    // As posix_spawnp looks: each folder of PATH, an empty one being the current folder.
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/bin:/usr/bin";
    int problem = ENOENT;
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        const std::string folder = folders.substr(at, end - at);
        const int error = runnableFile((folder.empty() ? "." : folder) + "/" + program);
        if (error == 0) {
            return 0;
        }
        problem = error == ENOENT || error == ENOTDIR ? problem : error;
        at = end + 1;
    }
    return problem;
}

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
        const std::lock_guard guard(lock_);
        if (queue_.size() >= QueueLimit) {
            queue_.pop_front();
            drop();
        }
        queue_.push_back({arguments(report), clock_()});
    }
    changed_.notify_all();
}

int EventHook::pending() const {
    const std::lock_guard guard(lock_);
    return static_cast<int>(queue_.size()) + (running_ > 0 || starting_ ? 1 : 0);
}

int EventHook::failedStarts() const {
    const std::lock_guard guard(lock_);
    return failedStarts_;
}

int EventHook::dropped() const {
    const std::lock_guard guard(lock_);
    return dropped_;
}

void EventHook::drop() {
    if (++dropped_ == 1 && notices_.fellBehind) {
        notices_.fellBehind();
    }
}

pid_t EventHook::start(std::vector<std::string> words, int& error) const {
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
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = -1;
    error = posix_spawnp(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

void EventHook::endGroups(std::chrono::steady_clock::time_point now, bool all) {
    std::erase_if(leftBehind_, [&](const Group& group) {
        if (kill(-group.id, 0) != 0) {
            return true; // all of it has ended
        }
        if (all || now >= group.deadline) {
            kill(-group.id, SIGKILL);
            return true;
        }
        return false;
    });
}

void EventHook::work() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        const auto now = clock_();
        if (running_ > 0) {
            if (now >= deadline_) {
                kill(-running_, SIGKILL);
                kill(running_, SIGKILL);
                waitpid(running_, nullptr, 0);
                running_ = -1;
            } else if (waitpid(running_, nullptr, WNOHANG) != 0) {
                // What it started may go on in its group until the time limit; the next program
                // need not wait for that.
                leftBehind_.push_back({running_, deadline_});
                running_ = -1;
            }
        }
        endGroups(now, false);
        while (!queue_.empty() && now - queue_.front().queuedAt > MostWait) {
            queue_.pop_front();
            drop();
        }
        if (running_ <= 0 && !queue_.empty()) {
            std::vector<std::string> words = std::move(queue_.front().words);
            queue_.pop_front();
            // Spawning takes a moment; the window may queue more meanwhile. The time limit counts
            // from before the spawn: once the program runs, it can be seen running (and the clock
            // can move on) before this thread is back to read the time.
            starting_ = true;
            const auto deadline = clock_() + timeLimit_;
            guard.unlock();
            int error = 0;
            const pid_t pid = start(std::move(words), error);
            guard.lock();
            starting_ = false;
            running_ = pid;
            deadline_ = deadline;
            if (pid <= 0 && ++failedStarts_ == 1 && notices_.startFailed) {
                notices_.startFailed(error);
            }
            continue;
        }
        if (running_ > 0 || !leftBehind_.empty()) {
            changed_.wait_for(guard, ReapPeriod, [this] { return stopping_; });
        } else {
            changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        }
    }
    // Closing: nothing started goes on after the window.
    if (running_ > 0) {
        kill(-running_, SIGKILL);
        kill(running_, SIGKILL);
        waitpid(running_, nullptr, 0);
        running_ = -1;
    }
    endGroups(clock_(), true);
}
