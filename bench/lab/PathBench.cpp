// A path of 8 real Linux routers and the host behind them (RouterChain), the host at 10 ms. Two
// things, as root:
//   vardelo-path-bench [--seconds S]
//     the CPU this process spends on a run of the host alone, then on the run of its path (the
//     host and each hop a target, the hops once a second), each over S seconds (default 30) after
//     the path is found; the hops' share of the path run's CPU is their cost.
//   vardelo-path-bench --run COMMAND [ARGUMENT ...]
//     runs the command in this process's namespace, in front of the routers, with the host's
//     address in VARDELO_LAB_HOST, and removes the routers when it ends (bench/app/window-cpu uses
//     it for the window's figures).
#include "measure/PingRun.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"
#include "tests/support/FakeRunWindow.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int Routers = 8;
constexpr std::int32_t Interval = 10;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Time each thread of this process has run on a CPU, in ns, by thread id (schedstat: exact,
// where the stat file's clock ticks would round a hop's few microseconds a second away).
std::map<long, long long> threadNanoseconds() {
    std::map<long, long long> times;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream schedstat(entry.path() / "schedstat");
        long long onCpu = 0;
        if (schedstat >> onCpu) {
            times[std::stol(entry.path().filename().string())] = onCpu;
        }
    }
    return times;
}

struct Spent {
    // In % of one core over the span.
    double process = 0;
    double ticks = 0;      // the thread that ticks the run, as the window's thread does
    double hostWorker = 0; // the host's pinger
    double hopWorkers = 0; // the hops' pingers
    int workers = 0;
};

// Ticks the run as the window does for span; what each part spent meanwhile. The host's pinger
// is the oldest worker: it starts before the hops'.
Spent tickedCpu(PingRun& run, std::chrono::seconds span) {
    const long main = static_cast<long>(gettid());
    const double before = cpuSeconds();
    const std::map<long, long long> first = threadNanoseconds();
    const auto end = std::chrono::steady_clock::now() + span;
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        run.OnTimer();
        next += 100ms;
        std::this_thread::sleep_until(next);
    }
    const std::map<long, long long> last = threadNanoseconds();
    const double spent = cpuSeconds() - before;
    const auto percent = [&](long long nanoseconds) {
        return 100.0 * static_cast<double>(nanoseconds) / 1e9 / static_cast<double>(span.count());
    };
    Spent result;
    result.process = 100.0 * spent / static_cast<double>(span.count());
    bool hostSeen = false;
    for (const auto& [thread, ticks] : last) {
        const auto start = first.find(thread);
        const long long used = ticks - (start != first.end() ? start->second : 0);
        if (thread == main) {
            result.ticks = percent(used);
        } else if (!hostSeen) {
            hostSeen = true;
            result.hostWorker = percent(used);
            ++result.workers;
        } else {
            result.hopWorkers += percent(used);
            ++result.workers;
        }
    }
    return result;
}

// A run of host, alone or as its path, over span once it is under way.
Spent runCpu(const std::string& host, bool path, std::chrono::seconds span, int& hopsFound) {
    FakeRunWindow window{FakeRunWindow::Log::Nothing};
    PingRun run(window);
    run.setPathTracing(path);
    run.SetSettings(Interval, 32);
    run.start(host);
    // Under way: the path found (hop targets only up to the host's TTL), or 5 s for the host.
    const auto giveUpAt = std::chrono::steady_clock::now() + 30s;
    const auto settledAt = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < giveUpAt &&
           (std::chrono::steady_clock::now() < settledAt ||
            (path && !(run.path()->discovery().hostTtl() && run.targetCount() == Routers + 2)))) {
        run.OnTimer();
        std::this_thread::sleep_for(100ms);
    }
    hopsFound = path && run.path() ? run.path()->discovery().hopCount() : 0;
    const Spent spent = tickedCpu(run, span);
    run.StopRun();
    return spent;
}

int runCommand(const RouterChain& chain, char** command) {
    setenv("VARDELO_LAB_HOST", chain.host().c_str(), 1);
    pid_t child = -1;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command, environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", command[0]);
        return 2;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "needs root for a network namespace of its own: %s\n", error.c_str());
        return 2;
    }
    try {
        // The namespace is this process's own from the unshare above, whoever its parent is (the
        // lab's check compares with the parent's, and a script may exec this): the sysctl is its.
        std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647" << std::flush;
        const RouterChain chain(Routers);
        if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) {
            return runCommand(chain, argv + 2);
        }
        int seconds = 30;
        if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) {
            seconds = std::max(1, std::atoi(argv[2]));
        }
        const std::chrono::seconds span(seconds);
        int hops = 0;
        const Spent alone = runCpu(chain.host(), false, span, hops);
        const Spent path = runCpu(chain.host(), true, span, hops);
        std::printf("%d routers, the host at %d ms, the hops once a second; spans of %d s, CPU in %% of one "
                    "core\n",
                    Routers, Interval, seconds);
        std::printf("%-22s %8s %8s %12s %12s\n", "", "process", "ticks", "host pinger", "hop pingers");
        std::printf("%-22s %8.2f %8.2f %12.2f %12.2f  (%d worker)\n", "host alone", alone.process,
                    alone.ticks, alone.hostWorker, alone.hopWorkers, alone.workers);
        std::printf("%-22s %8.2f %8.2f %12.2f %12.2f  (%d workers, %d hops found)\n", "path", path.process,
                    path.ticks, path.hostWorker, path.hopWorkers, path.workers, hops);
        const double engine = path.hostWorker + path.hopWorkers;
        std::printf("hop probes' share of the engine's CPU: %.1f %%\n",
                    engine > 0 ? 100.0 * path.hopWorkers / engine : 0.0);
        std::printf("the path run's whole process against the host alone: %.2f x\n",
                    alone.process > 0 ? path.process / alone.process : 0.0);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
