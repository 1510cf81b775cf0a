// A run of a path through real Linux routers (RouterChain): the host at its interval, each hop a
// target of its own found by probes that expire on the way, and whose loss it is when a router
// drops or limits. The routers keep the kernel's ICMP rate limits (a burst of 6, then about 1 a
// second for each peer): the hops are probed once a second, within them, except where a test
// means to exceed them. Each runs on the three socket paths: datagram, raw, and the helper's raw
// socket (root runs it without the capability it needs elsewhere).
#include "engine/IcmpPacket.h"
#include "engine/ProbeSource.h"
#include "measure/EventText.h"
#include "measure/PingRun.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"
#include "tests/support/FakeRunWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using LabNetwork::SocketPath;
using Family = IpAddress::Family;

enum class Way { Datagram, Raw, Helper };

constexpr int Routers = 3;
// The host's TTL behind three routers.
constexpr int HostTtl = Routers + 1;

class PathLabTest : public testing::TestWithParam<std::tuple<Way, Family>> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // The helper path: the datagram socket refused, the raw socket left to the helper.
        LabNetwork::allowSocketPath(way() == Way::Datagram ? SocketPath::Datagram : SocketPath::Raw);
    }

    Way way() const { return std::get<0>(GetParam()); }
    ProbeSourceFactory probeSources() const {
        IcmpTransportOptions options;
        if (way() == Way::Helper) {
            options.socketKinds = IcmpTransportOptions::SocketKinds::HelperOnly;
            options.helperPath = VARDELO_TEST_HELPER_PATH;
        }
        return icmpProbeSources(options);
    }

    bool v6() const { return std::get<1>(GetParam()) == Family::V6; }
    std::string host(const RouterChain& chain) const { return v6() ? chain.host6() : chain.host(); }
    std::string router(const RouterChain& chain, int hop) const {
        return v6() ? chain.router6(hop) : chain.router(hop);
    }
    // An nftables table of the test's own in a router, for the family under test.
    void filter(const RouterChain& chain, int node, const std::string& hook, const std::string& rules) const {
        const std::string family = v6() ? "ip6" : "ip";
        std::string command = "nft add table " + family + " lab && nft add chain " + family + " lab " + hook +
                              " '{ type filter hook " + hook + " priority 0; }'";
        command += " && nft add rule " + family + " lab " + hook + " " + rules;
        chain.run(node, command);
    }

    // Ticks the run as the window's timer does until done says so, at most limit.
    static bool tickUntil(PingRun& run, const std::function<bool()>& done, std::chrono::seconds limit) {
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

    static int hopsSentAtLeast(const PingRun& run) {
        const PathDiscovery& path = run.path()->discovery();
        std::int64_t least = INT64_MAX;
        for (int ttl = 1; ttl < HostTtl; ++ttl) {
            least = std::min(least, path.hop(ttl).sent);
        }
        return static_cast<int>(least);
    }

    FakeRunWindow window{FakeRunWindow::Log::Nothing};
};

TEST_P(PathLabTest, FindsEachRouterInOrderThenTheHost) {
    const RouterChain chain(Routers);
    PingRun run(window, probeSources());
    run.setPathTracing(true);
    run.SetSettings(100, 32);
    run.start(host(chain));
    const auto found = [&] {
        const PathDiscovery& path = run.path()->discovery();
        for (int ttl = 1; ttl < HostTtl; ++ttl) {
            if (path.hop(ttl).answered == 0) {
                return false;
            }
        }
        return path.hostTtl() && run.targetCount() == 1 + HostTtl;
    };
    ASSERT_TRUE(tickUntil(run, found, 15s)) << "the host and the routers before it within 15 s";
    const PathDiscovery& path = run.path()->discovery();
    EXPECT_EQ(path.hostTtl(), HostTtl);
    for (int ttl = 1; ttl < HostTtl; ++ttl) {
        SCOPED_TRACE("hop " + std::to_string(ttl));
        ASSERT_FALSE(path.hop(ttl).addresses.empty());
        EXPECT_EQ(path.hop(ttl).addresses.front().toString(), router(chain, ttl));
        EXPECT_EQ(path.hop(ttl).addresses.size(), 1u);
        // A hop's answer counts as its reply, timed from the router's error's receive stamp.
        const TargetRun& hop = run.target(static_cast<std::size_t>(ttl));
        EXPECT_EQ(hop.hopTtl(), ttl);
        EXPECT_EQ(hop.addressText(), router(chain, ttl)) << "as the table shows it";
        EXPECT_GT(hop.statistics().roundTrips.replies(), 0);
    }
    EXPECT_FALSE(run.target(0).hopTtl());
    for (const PathDiscovery::RouteChange& change : run.path()->routeChanges()) {
        ADD_FAILURE() << "route change at hop " << change.hop << ": " << change.oldAddress.toString()
                      << " to " << change.newAddress.toString() << ", host TTL " << change.oldHostTtl
                      << " to " << change.newHostTtl;
    }
    run.StopRun();
    EXPECT_FALSE(run.exists());
}

TEST_P(PathLabTest, ARouterThatAnswersNothingIsNoAnswerAndTheRestIsFound) {
    const RouterChain chain(Routers);
    filter(chain, 2, "output", v6() ? "icmpv6 type time-exceeded drop" : "icmp type time-exceeded drop");
    PingRun run(window, probeSources());
    run.setPathTracing(true);
    run.start(host(chain));
    const auto found = [&] {
        const PathDiscovery& path = run.path()->discovery();
        return path.hostTtl() && path.hop(3).answered > 0 && path.hop(2).sent >= 3;
    };
    ASSERT_TRUE(tickUntil(run, found, 15s)) << "three probes at hop 2 and the hops around it within 15 s";
    const PathDiscovery& path = run.path()->discovery();
    EXPECT_EQ(path.hostTtl(), HostTtl);
    EXPECT_TRUE(path.hop(2).noAnswer());
    EXPECT_EQ(run.target(2).addressText(), "no answer");
    EXPECT_FALSE(path.hop(1).noAnswer());
    EXPECT_EQ(path.hop(3).addresses.front().toString(), router(chain, 3));
    const PathLoss::Verdict verdict = run.path()->loss();
    EXPECT_TRUE(verdict.hops[1].noAnswer);
    EXPECT_FALSE(verdict.firstLossyHop);
    run.StopRun();
}

// Router 1 notes the checksum of every probe with a TTL of a hop that passes it: the probes of
// every hop, each hop with a socket (or helper) and an identifier of its own, carry one checksum,
// so that a router balancing flows by it keeps a round on one path.
TEST_P(PathLabTest, EveryHopsProbesCarryOneChecksum) {
    const RouterChain chain(Routers);
    const std::string family = v6() ? "ip6" : "ip";
    const std::string protocol = v6() ? "icmpv6" : "icmp";
    chain.run(1, "nft add table " + family + " lab && nft add set " + family + " lab sums '{ typeof " +
                     protocol + " checksum; flags dynamic; }' && nft add chain " + family +
                     " lab prerouting '{ type filter hook prerouting priority 0; }' && nft add rule " +
                     family + " lab prerouting " + protocol + " type echo-request " +
                     (v6() ? "ip6 hoplimit" : "ip ttl") + " le 30 add @sums '{ " + protocol + " checksum }'");
    PingRun run(window, probeSources());
    run.setPathTracing(true);
    run.start(host(chain));
    const auto counted = [&] { return run.path()->discovery().hostTtl() && hopsSentAtLeast(run) >= 3; };
    ASSERT_TRUE(tickUntil(run, counted, 20s)) << "three probes at each hop within 20 s";
    run.StopRun();

    char listing[] = "/tmp/vardelo-path-sums-XXXXXX";
    const int file = mkstemp(listing);
    ASSERT_GE(file, 0);
    close(file);
    chain.run(1, "nft -j list set " + family + " lab sums > " + listing);
    std::ifstream read(listing);
    const std::string json((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    std::remove(listing);
    std::smatch elements;
    ASSERT_TRUE(std::regex_search(json, elements, std::regex(R"("elem":\s*\[([^\]]*)\])"))) << json;
    std::set<long> checksums;
    const std::string list = elements[1].str();
    const std::regex digits(R"(\d+)");
    for (std::sregex_iterator number(list.begin(), list.end(), digits), end; number != end; ++number) {
        checksums.insert(std::stol(number->str()));
    }
    ASSERT_EQ(checksums.size(), 1u) << json;
    if (!v6()) {
        // Type 8, code 0 and the balanced rest: the same for every run. (ICMPv6 adds the addresses.)
        EXPECT_EQ(*checksums.begin(), static_cast<std::uint16_t>(~(0x0800 + IcmpPacket::BalancedSum)));
    }
}

// Router 2 drops every echo request towards the host whose sequence is odd: half of the host's
// own and half of each hop's, whatever the order the probes of a round pass it in. (A counter
// over all of them, two dropped in four, lined up with rounds of four probes and dropped the
// host's own TTL in every round.)
TEST_P(PathLabTest, LossOnAMiddleLinkCarriesFromTheHopBehindItToTheHost) {
    const RouterChain chain(Routers);
    filter(chain, 2, "forward",
           v6() ? "ip6 daddr " + host(chain) + " icmpv6 type echo-request icmpv6 sequence '&' 1 == 1 drop"
                : "ip daddr " + host(chain) + " icmp type echo-request icmp sequence '&' 1 == 1 drop");
    PingRun run(window, probeSources());
    run.setPathTracing(true);
    run.SetSettings(100, 32);
    EventDetector::Thresholds thresholds = run.events().thresholds();
    thresholds.lossAbove = 0.2;
    run.setEventThresholds(thresholds);
    run.start(host(chain));
    const auto counted = [&] { return run.path()->discovery().hostTtl() && hopsSentAtLeast(run) >= 20; };
    ASSERT_TRUE(tickUntil(run, counted, 40s)) << "20 probes at each hop within 40 s";
    const PathLoss::Verdict verdict = run.path()->loss();
    ASSERT_EQ(verdict.hops.size(), static_cast<std::size_t>(Routers));
    EXPECT_TRUE(verdict.pathLossy);
    EXPECT_EQ(verdict.firstLossyHop, 3);
    for (int hop = 1; hop <= 2; ++hop) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        const PathDiscovery::Hop& counts = run.path()->discovery().hop(hop);
        EXPECT_EQ(counts.answered, counts.sent) << "a clean hop within its router's limit";
        EXPECT_FALSE(verdict.hops[static_cast<std::size_t>(hop - 1)].carriesPathLoss);
        EXPECT_FALSE(verdict.hops[static_cast<std::size_t>(hop - 1)].limitedByRouter);
    }
    EXPECT_TRUE(verdict.hops[2].carriesPathLoss);
    for (std::size_t index = 1; index < run.targetCount(); ++index) {
        EXPECT_TRUE(run.target(index).events().events().empty()) << "hop " << index << " raised an event";
    }
    // The host's heavy loss says where it begins, in the list and as it is told.
    const std::string where = "loss from hop 3, " + router(chain, 3);
    const auto& events = run.target(0).events().events();
    const auto lossy = std::find_if(events.begin(), events.end(), [](const RunEvent& event) {
        return event.kind == RunEvent::Kind::Lossy;
    });
    ASSERT_NE(lossy, events.end()) << "the host's loss above 20 % is an event";
    EXPECT_EQ(lossy->where, where);
    EXPECT_EQ(EventText::causeText(*lossy), where);
    std::vector<EventReport> told;
    run.addEventListener([&](const EventReport& report) { told.push_back(report); });
    run.StopRun();
    const auto ended = std::find_if(told.begin(), told.end(), [](const EventReport& report) {
        return report.event.kind == RunEvent::Kind::Lossy &&
               report.change == EventDetector::Change::Kind::Ended;
    });
    ASSERT_NE(ended, told.end()) << "the heavy loss ended by the stop";
    EXPECT_EQ(ended->event.where, where);
}

// Router 2 drops everything on its way to the host mid-run: the host's outage begins where the
// hops go silent with it, at hop 3, and says so while it goes on.
TEST_P(PathLabTest, AnOutageSaysFromWhichHopTheHopsWentSilentWithTheHost) {
    const RouterChain chain(Routers);
    PingRun run(window, probeSources());
    run.setPathTracing(true);
    run.SetSettings(100, 32);
    run.start(host(chain));
    ASSERT_TRUE(tickUntil(
        run, [&] { return run.path()->discovery().hostTtl() == HostTtl && hopsSentAtLeast(run) >= 2; }, 30s))
        << "the path found, with 2 probes at each hop, within 30 s";
    filter(chain, 2, "forward", (v6() ? "ip6 daddr " : "ip daddr ") + host(chain) + " drop");
    const std::string where = "loss from hop 3, " + router(chain, 3);
    const auto& events = run.target(0).events().events();
    const auto outageSays = [&] {
        return std::any_of(events.begin(), events.end(), [&](const RunEvent& event) {
            return event.kind == RunEvent::Kind::Outage && event.ongoing() && event.where == where;
        });
    };
    ASSERT_TRUE(tickUntil(run, outageSays, 20s))
        << "an outage going on saying \"" << where << "\" within 20 s";
    const auto outage = std::find_if(events.begin(), events.end(), [](const RunEvent& event) {
        return event.kind == RunEvent::Kind::Outage;
    });
    EXPECT_EQ(EventText::causeText(*outage), "timed out, " + where);
    run.StopRun();
}

// Five probes a second to each router: past the burst, each answers about one a second. That is
// the routers' limit; the host loses nothing, and nothing is the path's loss.
TEST_P(PathLabTest, ARouterLimitingItsAnswersIsNotBlamed) {
    if (v6()) {
        // An ICMPv6 error's limit shrinks with the prefix of the route to the peer: on the lab's
        // /64 links a router answers about 4 a second after its burst, near the fastest hop
        // interval allowed, so that the limit shows only over a long run.
        GTEST_SKIP() << "IPv6 routers answer 4 expiring probes a second on a /64 link";
    }
    const RouterChain chain(Routers);
    PingRun run(window, probeSources());
    run.setPathTracing(true);
    run.setHopInterval(200);
    run.SetSettings(100, 32);
    run.start(host(chain));
    const auto counted = [&] { return run.path()->discovery().hostTtl() && hopsSentAtLeast(run) >= 30; };
    ASSERT_TRUE(tickUntil(run, counted, 30s)) << "30 probes at each hop within 30 s";
    const PathLoss::Verdict verdict = run.path()->loss();
    EXPECT_FALSE(verdict.pathLossy);
    EXPECT_FALSE(verdict.firstLossyHop);
    for (int hop = 1; hop <= Routers; ++hop) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        const PathDiscovery::Hop& counts = run.path()->discovery().hop(hop);
        EXPECT_LT(counts.answered * 2, counts.sent) << "the router answered more than its limit allows";
        EXPECT_TRUE(verdict.hops[static_cast<std::size_t>(hop - 1)].limitedByRouter);
    }
    run.StopRun();
}

// A route swapped mid-run to a router beside the last: hop 3 answers from that router now, which
// is one route change with both addresses, the host's event, told to the listeners; the hops
// before it answer as before, and the path keeps its length. (A bypass of a middle router would
// change two hops in IPv6: the router after it answers from the address of the link a probe
// came in by, the bypass's.)
TEST_P(PathLabTest, ARouteSwappedToAnotherRouterIsOneRouteChangeWithBothAddresses) {
    RouterChain chain(Routers);
    chain.addBypass(3);
    const IpAddress before = IpAddress::fromText(router(chain, 3));
    const IpAddress after = IpAddress::fromText(v6() ? chain.bypassRouter6() : chain.bypassRouter());
    PingRun run(window, probeSources());
    run.setPathTracing(true);
    run.SetSettings(100, 32);
    std::vector<EventReport> told;
    run.addEventListener([&](const EventReport& report) { told.push_back(report); });
    run.start(host(chain));
    const PathDiscovery::Hop& hop3 = run.path()->discovery().hop(3);
    ASSERT_TRUE(tickUntil(
        run, [&] { return run.path()->discovery().hostTtl() == HostTtl && hopsSentAtLeast(run) >= 3; }, 30s))
        << "the path found, with 3 probes at each hop, within 30 s";
    ASSERT_FALSE(hop3.addresses.empty());
    EXPECT_EQ(hop3.addresses.front(), before);
    EXPECT_TRUE(run.path()->routeChanges().empty());

    chain.useBypass(true);
    const std::int64_t answeredBefore = hop3.answered;
    ASSERT_TRUE(tickUntil(
        run, [&] { return hop3.addresses.front() == after && hop3.answered >= answeredBefore + 4; }, 30s))
        << "hop 3 to answer from " << after.toString() << " a few times within 30 s; it answers from "
        << hop3.addresses.front().toString();

    std::string seen;
    for (const PathDiscovery::RouteChange& change : run.path()->routeChanges()) {
        seen += " hop " + std::to_string(change.hop) + " from " + change.oldAddress.toString() + " to " +
                change.newAddress.toString() + ", host TTL " + std::to_string(change.oldHostTtl) + " to " +
                std::to_string(change.newHostTtl) + ";";
    }
    ASSERT_EQ(run.path()->routeChanges().size(), 1U) << "route changes:" << seen;
    const PathDiscovery::RouteChange& change = run.path()->routeChanges().front();
    EXPECT_EQ(change.kind, PathDiscovery::RouteChange::Kind::HopAddress);
    EXPECT_EQ(change.hop, 3);
    EXPECT_EQ(change.oldAddress, before);
    EXPECT_EQ(change.newAddress, after);
    EXPECT_EQ(run.path()->discovery().hostTtl(), HostTtl);
    EXPECT_EQ(run.path()->discovery().hop(1).addresses.front().toString(), router(chain, 1));
    EXPECT_EQ(run.path()->discovery().hop(2).addresses.front().toString(), router(chain, 2));

    std::vector<RunEvent> routeEvents;
    for (const RunEvent& event : run.target(0).events().events()) {
        if (event.kind == RunEvent::Kind::RouteChange) {
            routeEvents.push_back(event);
        }
    }
    ASSERT_EQ(routeEvents.size(), 1U) << "the host's event list";
    EXPECT_EQ(routeEvents.front().startTime, change.sendTime);
    EXPECT_EQ(EventText::causeText(routeEvents.front()),
              "hop 3 from " + before.toString() + " to " + after.toString());
    std::vector<EventReport> toldChanges;
    std::copy_if(told.begin(), told.end(), std::back_inserter(toldChanges),
                 [](const EventReport& report) { return report.event.kind == RunEvent::Kind::RouteChange; });
    ASSERT_EQ(toldChanges.size(), 1U) << "told once, as a start";
    EXPECT_EQ(toldChanges.front().change, EventDetector::Change::Kind::Started);
    EXPECT_EQ(toldChanges.front().host, host(chain));
    EXPECT_EQ(toldChanges.front().event.newAddress, after);
    run.StopRun();
}

std::string caseName(const testing::TestParamInfo<std::tuple<Way, Family>>& info) {
    const Way way = std::get<0>(info.param);
    return std::string(way == Way::Datagram ? "Datagram"
                       : way == Way::Raw    ? "Raw"
                                            : "Helper") +
           (std::get<1>(info.param) == Family::V6 ? "V6" : "V4");
}

INSTANTIATE_TEST_SUITE_P(Paths, PathLabTest,
                         testing::Combine(testing::Values(Way::Datagram, Way::Raw, Way::Helper),
                                          testing::Values(Family::V4, Family::V6)),
                         caseName);

} // namespace
