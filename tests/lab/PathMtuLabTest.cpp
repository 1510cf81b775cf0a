// The path MTU watch through real Linux routers (RouterChain): a narrow link between two routers
// whose MTU changes in the middle of a run, and a router whose "packet too big" never leaves it
// (nftables). The routers keep the kernel's ICMP rate limits (a burst of 6, then about 1 a second
// for each peer); a measurement across a router that names the MTU costs it one error, and the
// watch measures every 2 s here, within them.
#include "measure/EventText.h"
#include "measure/PingRun.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"
#include "tests/support/FakeRunWindow.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using LabNetwork::SocketPath;
using Family = IpAddress::Family;

constexpr auto Period = 2s;

enum class Way { Datagram, Raw, Helper };

class PathMtuLabTest : public testing::TestWithParam<std::tuple<Way, Family>> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // The helper's way: the datagram socket refused, the raw socket left to the helper, which
        // carries the probes' forbidden fragmenting.
        const Way way = std::get<0>(GetParam());
        LabNetwork::allowSocketPath(way == Way::Datagram ? SocketPath::Datagram : SocketPath::Raw);
        IcmpTransportOptions options;
        if (way == Way::Helper) {
            options.socketKinds = IcmpTransportOptions::SocketKinds::HelperOnly;
            options.helperPath = VARDELO_TEST_HELPER_PATH;
        }
        run.setPathMtuProbes(icmpPathMtuProbes(options), Period);
        run.setPathMtuWatching(true);
        run.SetSettings(50, 32);
    }

    bool v6() const { return std::get<1>(GetParam()) == Family::V6; }
    std::string host(const RouterChain& chain) const { return v6() ? chain.host6() : chain.host(); }
    std::string router(const RouterChain& chain, int hop) const {
        return v6() ? chain.router6(hop) : chain.router(hop);
    }
    // Link 1, between router 1 and router 2, at mtu on both its ends.
    static void narrow(const RouterChain& chain, int mtu) {
        chain.run(1, "ip link set chain1a mtu " + std::to_string(mtu));
        chain.run(2, "ip link set chain1b mtu " + std::to_string(mtu));
    }

    // Ticks the run as the window's timer does until done says so, at most limit.
    bool tickUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            run.OnTimer();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::vector<RunEvent> eventsOf(RunEvent::Kind kind) const {
        std::vector<RunEvent> found;
        for (const RunEvent& event : run.events().events()) {
            if (event.kind == kind) {
                found.push_back(event);
            }
        }
        return found;
    }

    // The run's own requests are all answered, whatever the watch sends beside them: none of its
    // probes, replies or errors is counted as the run's.
    void expectTheRunUntouched() const {
        const Statistics& figures = run.statistics();
        EXPECT_GT(figures.sentCount, 0);
        EXPECT_EQ(figures.timeoutCount, 0);
        EXPECT_EQ(figures.roundTrips.replies(), figures.sentCount);
        for (const RunEvent& event : run.events().events()) {
            EXPECT_TRUE(event.kind == RunEvent::Kind::PathMtu || event.kind == RunEvent::Kind::BlackHole)
                << "an event of the run's own results, kind " << static_cast<int>(event.kind);
        }
    }

    FakeRunWindow window{FakeRunWindow::Log::Nothing};
    PingRun run{window};
};

TEST_P(PathMtuLabTest, ALinkNarrowedMidRunMakesOneMtuEventNamingItsRouter) {
    const RouterChain chain(2);
    narrow(chain, 1400);
    run.start(host(chain));
    const PathMtuTracker* tracker = nullptr;
    ASSERT_TRUE(tickUntil(
        [&] {
            tracker = &run.target().pathMtu();
            return tracker->mtu().has_value();
        },
        20s))
        << "a first measurement within 20 s";
    EXPECT_EQ(tracker->mtu(), 1400);
    EXPECT_EQ(tracker->reporterAddress().toString(), router(chain, 1));
    EXPECT_FALSE(tracker->blackHole());
    EXPECT_TRUE(eventsOf(RunEvent::Kind::PathMtu).empty()) << "the first measurement is no change";

    narrow(chain, 1300);
    ASSERT_TRUE(tickUntil([&] { return tracker->mtu() == 1300; }, 20s))
        << "a measurement of 1300 within 20 s; MTU " << tracker->mtu().value_or(0);
    // Two more measurements of the same link: they change nothing.
    const int measured = tracker->measurements();
    ASSERT_TRUE(tickUntil([&] { return tracker->measurements() >= measured + 2; }, 20s))
        << "two more measurements within 20 s";
    EXPECT_EQ(tracker->mtu(), 1300);
    const std::vector<RunEvent> changes = eventsOf(RunEvent::Kind::PathMtu);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].oldMtu, 1400);
    EXPECT_EQ(changes[0].newMtu, 1300);
    EXPECT_EQ(changes[0].reporterAddress.toString(), router(chain, 1));
    EXPECT_EQ(EventText::causeText(changes[0]), "path MTU 1400 -> 1300, reported by " + router(chain, 1));
    EXPECT_FALSE(changes[0].ongoing());
    EXPECT_TRUE(eventsOf(RunEvent::Kind::BlackHole).empty());
    expectTheRunUntouched();
    run.StopRun();
    EXPECT_FALSE(run.exists());
}

// Router 1 sends no "packet too big" (nftables drops them as they leave): probes above the
// narrow link vanish, small ones answer, and the bisection finds the link's MTU all the same.
TEST_P(PathMtuLabTest, ARouterWhoseTooBigNeverComesIsABlackHole) {
    const RouterChain chain(2);
    narrow(chain, 1400);
    const std::string family = v6() ? "ip6" : "ip";
    chain.run(1, "nft add table " + family + " lab && nft add chain " + family +
                     " lab output '{ type filter hook output priority 0; }' && nft add rule " + family +
                     " lab output " +
                     (v6() ? "icmpv6 type packet-too-big drop" : "icmp type destination-unreachable drop"));
    run.start(host(chain));
    const PathMtuTracker* tracker = nullptr;
    ASSERT_TRUE(tickUntil(
        [&] {
            tracker = &run.target().pathMtu();
            return tracker->mtu().has_value();
        },
        60s))
        << "a first measurement within 60 s";
    EXPECT_EQ(tracker->mtu(), 1400);
    EXPECT_TRUE(tracker->blackHole());
    EXPECT_TRUE(tracker->reporterAddress().isNone());
    const std::vector<RunEvent> holes = eventsOf(RunEvent::Kind::BlackHole);
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].newMtu, 1400);
    EXPECT_TRUE(holes[0].ongoing());
    EXPECT_TRUE(eventsOf(RunEvent::Kind::PathMtu).empty());
    expectTheRunUntouched();
    run.StopRun();
    ASSERT_EQ(run.events().events().size(), 1u);
    EXPECT_FALSE(run.events().events().front().ongoing()) << "the stop ends the black hole";
}

// The largest probe is the MTU of the interface the routes send it by, from the probes' source
// address: not the interface that holds the source address, nor the MTU the kernel learnt.
TEST(PathMtuProbe, TheLargestProbeIsTheMtuOfTheWayOut) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    LabNetwork::allowSocketPath(SocketPath::Datagram);
    const RouterChain chain(1);
    chain.run(0, "ip link set chain0a mtu 1450");
    // An interface of its own for an address that the routes to the host do not use.
    chain.run(0, "ip link add pmtu0 mtu 1300 type veth peer name pmtu1 && ip link set pmtu0 up && "
                 "ip addr add 192.0.2.1/32 dev pmtu0");
    struct Removed {
        const RouterChain& chain;
        ~Removed() { chain.run(0, "ip link del pmtu0"); }
    } removed{chain};
    const unsigned pmtu0 = LabNetwork::interfaceIndex("pmtu0");
    ASSERT_NE(pmtu0, 0u);
    ProbeOptions fromTheOtherAddress;
    fromTheOtherAddress.sourceAddress = IpAddress::fromText("192.0.2.1");
    ProbeOptions byTheOtherInterface;
    byTheOtherInterface.interfaceIndex = pmtu0;
    const struct {
        const char* name;
        std::string destination;
        ProbeOptions options;
        int mtu;
    } rows[] = {
        {"RoutesChoose", chain.host(), {}, 1450},
        {"RoutesChooseIpv6", chain.host6(), {}, 1450},
        {"SourceOnAnotherInterface", chain.host(), fromTheOtherAddress, 1450},
        {"InterfaceNamed", chain.host(), byTheOtherInterface, 1300},
        {"LoopbackHeldToAnEchosLargest", "127.0.0.1", {}, 65535},
        {"Ipv6Loopback", "::1", {}, 65536},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<PathMtuProbe> probe = icmpPathMtuProbes()(row.options);
        probe->open(IpAddress::fromText(row.destination));
        EXPECT_EQ(probe->interfaceMtu(), row.mtu);
    }
}

std::string caseName(const testing::TestParamInfo<std::tuple<Way, Family>>& info) {
    const Way way = std::get<0>(info.param);
    return std::string(way == Way::Datagram ? "Datagram"
                       : way == Way::Raw    ? "Raw"
                                            : "Helper") +
           (std::get<1>(info.param) == Family::V6 ? "V6" : "V4");
}

INSTANTIATE_TEST_SUITE_P(Paths, PathMtuLabTest,
                         testing::Combine(testing::Values(Way::Datagram, Way::Raw, Way::Helper),
                                          testing::Values(Family::V4, Family::V6)),
                         caseName);

} // namespace
