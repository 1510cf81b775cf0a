#include "ui/EventHook.h"

#include "measure/EventCsv.h"
#include "measure/EventText.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// How often the reaper looks for ended programs while some run.
constexpr std::chrono::milliseconds ReapPeriod{50};

} // namespace

EventHook::EventHook(std::string program, std::chrono::milliseconds timeLimit)
    : program_(std::move(program)), timeLimit_(timeLimit), reaper_([this] { reap(); }) {}

EventHook::~EventHook() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    reaper_.join();
}

std::vector<std::string> EventHook::arguments(const EventReport& report) {
    const RunEvent& event = report.event;
    return {EventText::kindName(event.kind),
            report.change == EventDetector::Change::Kind::Started ? "start" : "end",
            report.host,
            report.address.ToString(),
            EventCsv::startUtc(event, report.runTimeZeroUtc),
            std::to_string(event.duration()),
            std::to_string(event.lost),
            EventText::causeText(event)};
}

pid_t EventHook::run(const EventReport& report) {
    std::vector<std::string> words = arguments(report);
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
    // A group of its own, so that the time limit ends whatever it started as well, and the
    // window's own signals (a Ctrl+C in its terminal) are not its.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return -1;
    }
    {
        const std::lock_guard guard(lock_);
        children_.push_back({pid, std::chrono::steady_clock::now() + timeLimit_});
    }
    changed_.notify_all();
    return pid;
}

int EventHook::running() const {
    const std::lock_guard guard(lock_);
    return static_cast<int>(children_.size());
}

void EventHook::reap() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (children_.empty()) {
            changed_.wait(guard, [this] { return stopping_ || !children_.empty(); });
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(children_, [now](const Child& child) {
            if (now >= child.deadline) {
                kill(-child.pid, SIGKILL);
                kill(child.pid, SIGKILL);
                waitpid(child.pid, nullptr, 0);
                return true;
            }
            return waitpid(child.pid, nullptr, WNOHANG) != 0;
        });
        changed_.wait_for(guard, ReapPeriod, [this] { return stopping_; });
    }
}
