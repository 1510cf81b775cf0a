// The connect probe beside the echo against one host behind a real Linux router: the median round
// trip of each at 100 ms (the connect's is the kernel's SYN to SYN-ACK time, the echo's from the
// kernel's receive stamp), and the CPU time this process spends per 1000 probes at 10 ms, the
// listener's aside (a child process of its own in the host's namespace).
// Needs root. Usage: vardelo-connect-bench [--probes N]
#include "engine/CPinger.h"
#include "engine/TcpConnectTransport.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t Port = 7000;

// A child in the host's namespace that accepts every connection on Port and closes it, until it
// is killed or this process ends.
pid_t startListener(const std::string& namespacePath) {
    // The parent gets the child's pid back at once. Everything below runs in the child, which ends
    // only through _exit or a signal and so never returns into main.
    const pid_t child = fork();
    if (child != 0) {
        return child;
    }
    // The catch in main returns without killing the listener; this signal ends it then.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int space = open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
    // setns must come before socket(): a socket stays in the network namespace it was created in.
    // Only the child moves; the probing process keeps its place in front of the router.
    if (space < 0 || setns(space, CLONE_NEWNET) != 0) {
        _exit(1);
    }
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int off = 0;
    // With V6ONLY off, this one socket also takes IPv4 connections, so both family passes in main
    // reach the same listener.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(Port);
    any.sin6_addr = in6addr_any;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || listen(fd, 128) != 0) {
        _exit(1);
    }
    for (;;) {
        // The kernel finishes the handshake before accept returns, so the speed of this loop does
        // not enter the SYN to SYN-ACK time. It keeps the backlog from filling up.
        const int connection = accept(fd, nullptr, nullptr);
        if (connection >= 0) {
            close(connection);
        }
    }
}

// RUSAGE_SELF sums all threads of this process but no children, which is what leaves the listener
// out. Only the difference of two readings is used.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double medianMilliseconds = 0;
    double cpuMillisecondsPerThousand = 0;
    std::size_t answered = 0;
    std::size_t probes = 0;
};

// Makes one run with a fresh session and takes its figures from the results reported, not from the
// number asked for.
Figures run(bool connectProbe, const std::string& host, std::int32_t interval, std::size_t probes) {
    ProbeOptions options;
    std::unique_ptr<PingSession> session;
    if (connectProbe) {
        options.port = Port;
        session =
            std::make_unique<PingSession>(options, [] { return std::make_unique<TcpConnectTransport>(); });
    } else {
        IcmpTransportOptions transport;
        transport.socketKinds = IcmpTransportOptions::SocketKinds::DatagramOnly;
        session = std::make_unique<PingSession>(transport, options);
    }
    const double cpuBefore = processCpuSeconds();
    session->start(host.c_str(), interval, 2000, 32);
    // The limit is the planned length plus 10 s: 50 probes at 100 ms get 15 s, 1000 at 10 ms get
    // 20 s. A run that falls short is still evaluated with what has arrived.
    session->waitForResults(probes, std::chrono::milliseconds(interval * static_cast<int>(probes) + 10000));
    session->pinger.Stop();
    // Read after Stop and before the results are evaluated: starting and stopping the run count
    // towards the cost, sorting the round trips does not.
    const double cpu = processCpuSeconds() - cpuBefore;
    std::vector<double> roundTrips;
    for (const PingSession::Reported& result : session->results()) {
        // Other results still count in probes, so they lower the answered share without touching
        // the median.
        if (result.code >= 0 && result.answer == AnswerKind::Reply) {
            roundTrips.push_back(result.rttMicroseconds / 1000.0);
        }
    }
    Figures figures;
    figures.probes = session->results().size();
    figures.answered = roundTrips.size();
    if (!roundTrips.empty()) {
        // Only the middle element needs its final place. For an even count this is the upper of
        // the two middle values: of 50, index 25, the 26th smallest.
        std::nth_element(roundTrips.begin(), roundTrips.begin() + roundTrips.size() / 2, roundTrips.end());
        figures.medianMilliseconds = roundTrips[roundTrips.size() / 2];
    }
    // Seconds to milliseconds, then scaled to 1000 probes: 0.05 s over 1000 probes gives 50 ms.
    figures.cpuMillisecondsPerThousand =
        figures.probes == 0 ? 0 : cpu * 1000.0 * 1000.0 / static_cast<double>(figures.probes);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "cannot build the lab: %s (run as root)\n", error.c_str());
        return 2;
    }
    std::size_t probes = 1000;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--probes") == 0 && index + 1 < argc) {
            // Text that is not a number reads as 0 and becomes 10.
            probes = static_cast<std::size_t>(std::max(10, std::atoi(argv[++index])));
        } else {
            std::fprintf(stderr, "usage: %s [--probes N]\n", argv[0]);
            return 2;
        }
    }
    try {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            std::fprintf(stderr, "cannot build the lab: %s\n", reason.c_str());
            return 2;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        const RouterChain chain(1);
        // With one router in the chain, index 2 is the host behind it.
        const pid_t listener = startListener(chain.namespacePath(2));
        std::printf("| probe | family | median round trip at 100 ms, ms | answered | CPU ms / 1000 probes at "
                    "10 ms |\n|---|---|---|---|---|\n");
        for (const bool v6 : {false, true}) {
            const std::string host = v6 ? chain.host6() : chain.host();
            for (const bool connectProbe : {false, true}) {
                // The slow run supplies only the median; the fast one supplies the CPU cost and
                // also the answered column.
                const Figures timing = run(connectProbe, host, 100, 50);
                const Figures cost = run(connectProbe, host, 10, probes);
                std::printf("| %s | %s | %.3f | %zu / %zu | %.1f |\n", connectProbe ? "TCP connect" : "echo",
                            v6 ? "IPv6" : "IPv4", timing.medianMilliseconds, cost.answered, cost.probes,
                            cost.cpuMillisecondsPerThousand);
            }
        }
        kill(listener, SIGKILL);
        waitpid(listener, nullptr, 0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
