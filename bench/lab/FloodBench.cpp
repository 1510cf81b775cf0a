// Datagram runs under a flood of foreign ICMP errors: requests at 10 ms against the lab host,
// every 50th answered by a router's host unreachable, while raw sockets flood errors that quote
// the run's identifier at a rate asked for. Side by side the two ways a datagram run sends: one
// socket that drains its errors before each send and retries (what a run falls back to), and the
// send-only socket beside the one that reads. Failed sends are requests the lab host never saw;
// causes kept are the real unreachables that came out failed with their cause.
// Needs root. Usage: vardelo-flood-bench [--requests N] [--rate R]...
#include "engine/CPinger.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/ErrorFlood.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Sockets = IcmpTransportOptions::DatagramSockets;

constexpr std::int32_t Interval = 10;
constexpr std::uint32_t RealErrorEvery = 50;
// What one flood thread sends at most, about, here; more threads share a higher rate.
constexpr double RatePerThread = 150000;

// The figures of one run. A non-empty problem marks a run that fell short or whose flood failed;
// the other fields then hold whatever was measured up to that point.
struct Row {
    double reached = 0;
    std::size_t failedSends = 0;
    std::size_t causesKept = 0;
    std::size_t realErrors = 0;
    std::size_t timeouts = 0;
    std::string problem;
};

// Starts the run first, learns its identifier from the first request that arrives, then floods
// until the results are in. Afterwards it compares three views by sequence number: the plan, the
// requests the lab host saw and the results the session reported.
Row measure(Sockets sockets, bool v6, double rate, std::size_t requestCount) {
    ReplyPlan plan({ReplyKind::Echo, 0ms});
    // Sequences count from 1, so 1000 requests get 20 real errors, at 50, 100 and so on up to
    // 1000.
    for (std::uint32_t sequence = RealErrorEvery; sequence <= requestCount; sequence += RealErrorEvery) {
        plan.at(sequence, {ReplyKind::Unreachable, 0ms});
    }
    LabHost lab(plan);
    IcmpTransportOptions options;
    options.socketKinds = IcmpTransportOptions::SocketKinds::DatagramOnly;
    options.datagramSockets = sockets;
    PingSession session(options);
    session.start(v6 ? LabAddresses::Host6 : LabAddresses::Host, Interval, 2000, 32);
    Row row;
    // The flood has to quote this run's identifier, which is known only once a request has reached
    // the lab host. The first requests therefore go out before the flood begins.
    if (!lab.responder().waitForRequests(1, 5000ms)) {
        row.problem = "no request reached the lab host";
        return row;
    }
    const std::uint16_t identifier = lab.responder().requests().front().identifier;
    // Rounded up: 100000 a second takes one thread, 1000000 takes seven.
    const auto threads = static_cast<unsigned>(std::ceil(rate / RatePerThread));
    // The planned length plus 30 s, 40 s for 1000 requests. The flood and the wait for results
    // share it.
    const auto limit = std::chrono::seconds(static_cast<int>(requestCount) * Interval / 1000 + 30);
    ErrorFlood flood(v6, identifier, rate, threads, limit);
    const std::uint64_t before = ErrorFlood::unreachablesReceived(v6);
    const auto start = std::chrono::steady_clock::now();
    const bool complete = session.waitForResults(requestCount, std::chrono::milliseconds(limit));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Clock and counter are both read before the flood is stopped, so the time its threads take to
    // end does not lower the rate.
    const std::uint64_t after = ErrorFlood::unreachablesReceived(v6);
    flood.stop();
    session.pinger.Stop();
    row.reached = static_cast<double>(after - before) / seconds;
    if (!complete) {
        row.problem = "only " + std::to_string(session.results().size()) + " results";
    }
    // A flood error replaces the message about missing results.
    if (flood.error() != 0) {
        row.problem = std::string("flood: ") + std::strerror(flood.error());
    }
    // A set, so a sequence that arrives more than once still counts as one request seen.
    std::set<std::uint32_t> seen;
    for (const ReceivedRequest& request : lab.responder().requests()) {
        seen.insert(request.runSequence);
    }
    const auto results = session.results();
    // Result index 0 belongs to sequence 1, so index 49 is the first real error. Results beyond
    // the requested count are ignored, and missing ones enter no column.
    for (std::size_t index = 0; index < requestCount && index < results.size(); ++index) {
        const bool real = (index + 1) % RealErrorEvery == 0;
        // Checked for real errors and ordinary requests alike, and apart from the result: an
        // ordinary request that never arrived and then timed out counts in both columns.
        if (seen.count(static_cast<std::uint32_t>(index + 1)) == 0) {
            ++row.failedSends;
        }
        if (real) {
            ++row.realErrors;
            // Adds 1 only if both hold; a real error that timed out, or failed with another cause,
            // adds nothing.
            row.causesKept += results[index].code == ResultCode::Failed &&
                              results[index].cause == FailureCause::HostUnreachable;
        } else if (results[index].code == ResultCode::TimedOut) {
            ++row.timeouts;
        }
    }
    return row;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "cannot build the lab: %s (run as root)\n", error.c_str());
        return 2;
    }
    std::size_t requestCount = 1000;
    std::vector<double> rates;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--requests") == 0 && index + 1 < argc) {
            // At least RealErrorEvery requests, so that a run contains a real error: asking for 10
            // gives 50. The + 0U makes both arguments of std::max unsigned.
            requestCount = static_cast<std::size_t>(std::max(RealErrorEvery, std::atoi(argv[++index]) + 0U));
        } else if (std::strcmp(argv[index], "--rate") == 0 && index + 1 < argc) {
            // The floor keeps the rate above zero, so measure starts at least one flood thread.
            rates.push_back(std::max(1000.0, std::atof(argv[++index])));
        } else {
            std::fprintf(stderr, "usage: %s [--requests N] [--rate ERRORS_A_SECOND]...\n", argv[0]);
            return 2;
        }
    }
    // The defaults apply only when no --rate was given; one rate on the command line replaces
    // both.
    if (rates.empty()) {
        rates = {100000, 1000000};
    }
    try {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            std::fprintf(stderr, "cannot build the lab: %s\n", reason.c_str());
            return 2;
        }
        // The runs below use datagram sockets only, so this path has to be opened before the first
        // of them.
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        std::printf(
            "%zu requests at %d ms, every %u-th answered by host unreachable; the flood's rate as the "
            "kernel counted it.\n\n",
            requestCount, Interval, RealErrorEvery);
        std::printf(
            "| flood asked / s | family | way | flood reached / s | failed sends | real causes kept | "
            "other requests timed out |\n|---|---|---|---|---|---|---|\n");
        std::fflush(stdout);
        bool problems = false;
        for (const double rate : rates) {
            for (const bool v6 : {false, true}) {
                // Both ways run back to back for the same rate and family, which puts the rows to
                // compare next to each other. The default rates give eight rows.
                for (const Sockets sockets : {Sockets::Joined, Sockets::Apart}) {
                    const char* way =
                        sockets == Sockets::Joined ? "one socket, drain and retry" : "send-only socket";
                    // Progress and problems go to stderr, so stdout can be redirected as a plain
                    // table.
                    std::fprintf(stderr, "running %s, %s, %.0f errors a second\n", way, v6 ? "IPv6" : "IPv4",
                                 rate);
                    const Row row = measure(sockets, v6, rate, requestCount);
                    std::printf("| %.0f | %s | %s | %.0f | %zu | %zu of %zu | %zu |\n", rate,
                                v6 ? "IPv6" : "IPv4", way, row.reached, row.failedSends, row.causesKept,
                                row.realErrors, row.timeouts);
                    std::fflush(stdout);
                    // A problem does not end the benchmark: its row is already printed, the
                    // remaining runs follow, and the exit status becomes 1 at the end.
                    if (!row.problem.empty()) {
                        std::fprintf(stderr, "%s: %s\n", way, row.problem.c_str());
                        problems = true;
                    }
                }
            }
        }
        return problems ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "flood benchmark: %s\n", error.what());
        return 1;
    }
}
