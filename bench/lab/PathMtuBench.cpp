// What the path MTU watch costs beside the engine, against a host behind two real Linux routers
// whose link between them has an MTU of 1400: the CPU time of one measurement (the router names
// the MTU; and a black hole, the router's "packet too big" dropped, which takes a bisection), and
// the CPU time of the engine pinging the host, alone and with the watch at its 30 s period, over
// the same span. The watch's share is its measurements' CPU time over a 30 s period against the
// engine's CPU time in that period.
// Needs root. Usage: vardelo-path-mtu-bench [--seconds N] [--interval MS]
#include "measure/PathMtuWatch.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

IcmpTransportOptions datagram() {
    IcmpTransportOptions options;
    options.socketKinds = IcmpTransportOptions::SocketKinds::DatagramOnly;
    return options;
}

// The threads of this process.
std::set<std::string> tasks() {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        found.insert(entry.path().filename().string());
    }
    return found;
}

// The nanoseconds a thread of this process has run, as the scheduler counts them.
double threadCpuSeconds(const std::string& task) {
    std::ifstream stat("/proc/self/task/" + task + "/schedstat");
    double nanoseconds = 0;
    stat >> nanoseconds;
    return nanoseconds / 1e9;
}

struct Measurements {
    double cpuMillisecondsEach = 0;
    double probesEach = 0;
    int count = 0;
    std::optional<int> mtu;
    bool blackHole = false;
};

// count measurements 1.5 s apart (within a router's rate limit), by the watch's own thread's CPU
// time: its first measurement opens the sockets, each later one measures again on them.
Measurements measure(const std::string& host, int count) {
    const IpAddress address = IpAddress::fromText(host);
    Measurements figures;
    const std::set<std::string> before = tasks();
    PathMtuWatch watch(icmpPathMtuProbes(datagram()), {}, address, std::chrono::milliseconds(1500));
    std::string thread;
    for (const std::string& task : tasks()) {
        if (!before.contains(task)) {
            thread = task;
        }
    }
    int probes = 0;
    double firstEnded = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds((count + 1) * 30);
    while (figures.count < count + 1 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(20ms);
        for (const PathMtuWatch::Report& report : watch.take()) {
            if (++figures.count == 1) {
                // The thread waits for the next period now: what it ran so far is the first one's.
                firstEnded = threadCpuSeconds(thread);
                continue;
            }
            probes += report.probes;
            figures.mtu = report.measurement.mtu;
            figures.blackHole = report.measurement.blackHole;
        }
    }
    const double cpu = threadCpuSeconds(thread) - firstEnded;
    figures.count -= 1;
    figures.probesEach = figures.count > 0 ? static_cast<double>(probes) / figures.count : 0;
    figures.cpuMillisecondsEach = figures.count > 0 ? cpu * 1000.0 / figures.count : 0;
    return figures;
}

// The engine pinging host for the span, with or without the watch at its own period beside it.
double engineCpuSeconds(const std::string& host, std::int32_t interval, std::chrono::seconds span,
                        bool watched) {
    const IpAddress address = IpAddress::fromText(host);
    const double before = processCpuSeconds();
    {
        PingSession session(datagram(), {});
        session.start(host.c_str(), interval, 2000, 32);
        std::unique_ptr<PathMtuWatch> watch;
        if (watched) {
            watch = std::make_unique<PathMtuWatch>(icmpPathMtuProbes(datagram()), ProbeOptions{}, address);
        }
        std::this_thread::sleep_for(span);
        session.pinger.Stop();
    }
    return processCpuSeconds() - before;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "cannot build the lab: %s (run as root)\n", error.c_str());
        return 2;
    }
    int seconds = 60;
    std::int32_t interval = 100;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--seconds") == 0 && index + 1 < argc) {
            seconds = std::max(10, std::atoi(argv[++index]));
        } else if (std::strcmp(argv[index], "--interval") == 0 && index + 1 < argc) {
            interval = std::clamp(std::atoi(argv[++index]), 10, 5000);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--interval MS]\n", argv[0]);
            return 2;
        }
    }
    try {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            std::fprintf(stderr, "cannot build the lab: %s\n", reason.c_str());
            return 2;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        RouterChain chain(2);
        chain.run(1, "ip link set chain1a mtu 1400");
        chain.run(2, "ip link set chain1b mtu 1400");

        const auto span = std::chrono::seconds(seconds);
        std::printf(
            "| family | engine alone, CPU ms / 30 s | engine + watch, CPU ms / 30 s | one measurement, "
            "CPU ms (probes) | black hole, CPU ms (probes) | watch / engine |\n"
            "|---|---|---|---|---|---|\n");
        for (const bool v6 : {false, true}) {
            const std::string host = v6 ? chain.host6() : chain.host();
            const double alone = engineCpuSeconds(host, interval, span, false);
            const double watched = engineCpuSeconds(host, interval, span, true);
            const Measurements named = measure(host, 10);
            const std::string family = v6 ? "ip6" : "ip";
            chain.run(
                1, "nft add table " + family + " lab && nft add chain " + family +
                       " lab output '{ type filter hook output priority 0; }' && nft add rule " + family +
                       " lab output " +
                       (v6 ? "icmpv6 type packet-too-big drop" : "icmp type destination-unreachable drop"));
            const Measurements hole = measure(host, 3);
            chain.run(1, "nft delete table " + family + " lab");
            const double per30 = 30.0 / seconds * 1000.0;
            std::printf(
                "| %s | %.1f | %.1f | %.3f (%.1f, MTU %d) | %.3f (%.1f, MTU %d%s) | %.2f %% (black hole "
                "%.2f %%) |\n",
                v6 ? "IPv6" : "IPv4", alone * per30, watched * per30, named.cpuMillisecondsEach,
                named.probesEach, named.mtu.value_or(0), hole.cpuMillisecondsEach, hole.probesEach,
                hole.mtu.value_or(0), hole.blackHole ? ", black hole" : "",
                100.0 * named.cpuMillisecondsEach / (alone * per30),
                100.0 * hole.cpuMillisecondsEach / (alone * per30));
        }
        std::printf("\nat %d ms, %d s spans\n", interval, seconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
