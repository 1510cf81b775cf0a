// A datagram socket hears of every ICMP error that quotes its identifier, and one that waits when
// a request is sent fails that send, whoever the error was about. Here a flood of such errors,
// each quoting a request the run never sent, arrives through the whole of a 10 ms run: every
// request must still go out and come back, and the lab host's own errors must fail theirs with
// their cause. The test tells the flood's rate as the kernel counted it, and fails when the
// machine could not make it high enough to prove anything.
#include "engine/CPinger.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/ErrorFlood.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>

// Test frameworks print a parameter of this type by its name.
inline void PrintTo(IpAddress::Family family, std::ostream* out) {
    *out << (family == IpAddress::Family::V6 ? "IPv6" : "IPv4");
}

namespace {

using namespace std::chrono_literals;
using Family = IpAddress::Family;

constexpr std::size_t RequestCount = 300;
constexpr std::int32_t Interval = 10;
// Every 50th request the lab host answers with destination unreachable: those fail, truly.
constexpr std::uint32_t RealErrorEvery = 50;
// The flood asks for this many errors a second, in bursts of ten on a fixed schedule, and reaches
// what the machine allows (see ErrorFlood). The drain-and-retry send loop this test first caught
// failed requests at 40,000 a second; below the minimum the errors would be too sparse around each
// send to prove anything. One busy core here reaches six times the minimum. The flood holds while
// the run has more than the backlog unread (about 500 errors): a run that reads slower than the
// flood comes (a sanitizer's build) is then saturated, its error queue never empty, which proves
// at least as much as the rate; the real errors behind that backlog still arrive in time.
constexpr double FloodRate = 200000;
constexpr double MinimumFloodRate = 20000;
constexpr std::size_t FloodBacklog = 512 * 1024;
// Held at this share of its looks, the flood kept up with the run's reading.
constexpr double SaturatedShare = 0.1;

class DatagramFloodLabTest : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        ReplyPlan plan({ReplyKind::Echo, 0ms});
        for (std::uint32_t sequence = RealErrorEvery; sequence <= RequestCount; sequence += RealErrorEvery) {
            plan.at(sequence, {ReplyKind::Unreachable, 0ms});
        }
        lab = std::make_unique<LabHost>(plan);
    }

    std::unique_ptr<LabHost> lab;
};

TEST_P(DatagramFloodLabTest, ForeignErrorsNeitherFailNorHoldBackARequest) {
    const bool v6 = GetParam() == Family::V6;
    PingSession session;
    session.start(v6 ? LabAddresses::Host6 : LabAddresses::Host, Interval, 2000, 32);
    // The kernel picked the run's identifier; the first request tells it.
    ASSERT_TRUE(lab->responder().waitForRequests(1, 5000ms));
    const std::uint16_t identifier = lab->responder().requests().front().identifier;

    // Every error quotes the run's identifier and a sequence far from any of the run's.
    ErrorFlood flood(v6, identifier, FloodRate, 1, 30s, FloodBacklog);
    const std::uint64_t countedBefore = ErrorFlood::unreachablesReceived(v6);
    const auto floodStart = std::chrono::steady_clock::now();
    const bool complete = session.waitForResults(RequestCount, 20000ms);
    const double floodSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    const std::uint64_t countedAfter = ErrorFlood::unreachablesReceived(v6);
    flood.stop();
    session.pinger.Stop();
    ASSERT_TRUE(complete) << "only " << session.results().size() << " results";
    EXPECT_EQ(session.pinger.socketAccess(), SocketAccess::Datagram);
    ASSERT_EQ(flood.error(), 0) << "the flood's raw socket failed: " << std::strerror(flood.error());

    // The kernel's own count of what reached it during the run, the lab host's errors left out.
    const double floodRate =
        static_cast<double>(countedAfter - countedBefore - RequestCount / RealErrorEvery) / floodSeconds;
    const double heldShare = flood.heldShare();
    std::cout << "flood: " << countedAfter - countedBefore << " errors in " << floodSeconds << " s, "
              << static_cast<long>(floodRate) << " a second (" << flood.sent() << " sent), held by the run's "
              << "unread backlog at " << static_cast<int>(heldShare * 100) << " % of its looks\n";
    RecordProperty("flood_errors_per_second", std::to_string(static_cast<long>(floodRate)));
    EXPECT_TRUE(floodRate >= MinimumFloodRate || heldShare >= SaturatedShare)
        << "the flood was too thin to prove anything: " << floodRate << " errors a second, held at "
        << heldShare * 100 << " % of its looks";

    const auto results = session.results();
    for (std::size_t index = 0; index < RequestCount; ++index) {
        SCOPED_TRACE("request " + std::to_string(index + 1));
        if ((index + 1) % RealErrorEvery == 0) {
            // The lab host's router said so, and the flood did not drown it.
            EXPECT_EQ(results[index].code, ResultCode::Failed);
            EXPECT_EQ(results[index].cause, FailureCause::HostUnreachable);
            EXPECT_EQ(results[index].reporterAddress.toString(),
                      v6 ? LabAddresses::Router6 : LabAddresses::Router);
        } else {
            EXPECT_GE(results[index].code, 0);
        }
    }
    // Every request went out, each once and in order. The grid may have sent one or two more
    // between the last result and the stop; those are not counted.
    const auto requests = lab->responder().requests();
    ASSERT_GE(requests.size(), RequestCount);
    for (std::size_t index = 0; index < RequestCount; ++index) {
        if (requests[index].runSequence != index + 1) {
            ADD_FAILURE() << "request " << index + 1 << " arrived as run sequence "
                          << requests[index].runSequence;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, DatagramFloodLabTest, ::testing::Values(Family::V4, Family::V6),
                         [](const auto& info) {
                             return std::string(info.param == Family::V6 ? "IPv6" : "IPv4");
                         });

} // namespace
