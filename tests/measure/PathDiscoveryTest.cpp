// The path's hops as expiring probes find them: discovery up to the host, hops that never answer,
// route changes; and the budget the hops are probed on.
#include "measure/PathDiscovery.h"

#include "measure/HopProbing.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Change = PathDiscovery::RouteChange;

// The last number is mostly the probe's TTL, so Router(2) is the usual answer of hop 2 and
// Router(22) stands for a different router at that same hop.
IpAddress Router(std::uint8_t last) {
    return IpAddress::fromV4({198, 51, 100, last});
}
const IpAddress Host = IpAddress::fromV4({203, 0, 113, 9});

// What a router on the way sends back: the ping of the host failed, yet the hop did answer. The
// tests count such a result as answered, so it is the answer kind that matters here, not the
// failed result code.
PingResult Expired(std::int64_t sendTime, const IpAddress& router) {
    PingResult result{sendTime, ResultCode::Failed, -1, FailureCause::TtlExceeded, router};
    result.answer = AnswerKind::TimeExceeded;
    result.answerMicroseconds = 1500;
    return result;
}

// The host's own reply carries no router address; discovery learns from it only at which TTL the
// host was reached.
PingResult Replied(std::int64_t sendTime) {
    PingResult result{sendTime, 2, 2100, FailureCause::None, {}};
    result.answer = AnswerKind::Reply;
    result.answerMicroseconds = 2100;
    return result;
}

PingResult Silent(std::int64_t sendTime) {
    PingResult result{sendTime, ResultCode::TimedOut};
    result.answer = AnswerKind::TimedOut;
    return result;
}

// One probe of a scripted round: its TTL and what came back.
struct Probe {
    int ttl;
    PingResult result;
};

// Keeps just the probes for which record() reports a change, in probe order. An empty vector
// therefore means the route was taken as unchanged throughout.
std::vector<Change> RecordAll(PathDiscovery& path, const std::vector<Probe>& probes) {
    std::vector<Change> changes;
    for (const Probe& probe : probes) {
        if (auto change = path.record(probe.ttl, probe.result)) {
            changes.push_back(*change);
        }
    }
    return changes;
}

// A first round over every TTL: routers at 1 to 3 (hop 2 silent when asked), the host from 4 on.
std::vector<Probe> FirstRound(std::int64_t start, bool hopTwoSilent = false) {
    std::vector<Probe> probes;
    // The round goes on past the host, since every TTL of 4 or more reaches it. Discovery gets 27
    // replies and has to settle on the lowest TTL among them.
    for (int ttl = 1; ttl <= PathDiscovery::MaximumHops; ++ttl) {
        // Each probe gets its own send time, so a change can be traced to the probe that showed
        // it: hop 2 of a round started at 1000 is sent at 1002.
        const std::int64_t sendTime = start + ttl;
        if (ttl == 2 && hopTwoSilent) {
            probes.push_back({ttl, Silent(sendTime)});
        } else if (ttl < 4) {
            probes.push_back({ttl, Expired(sendTime, Router(static_cast<std::uint8_t>(ttl)))});
        } else {
            probes.push_back({ttl, Replied(sendTime)});
        }
    }
    return probes;
}

TEST(PathDiscovery, FindsTheHopsInOrderAndStopsAtTheHost) {
    PathDiscovery path;
    // With the host not yet found, a round has to cover every TTL. Once it is known at 4, a round
    // needs only TTLs 1 to 4: three hops and the host.
    EXPECT_EQ(path.roundTtlCount(), PathDiscovery::MaximumHops);
    EXPECT_TRUE(RecordAll(path, FirstRound(0)).empty());
    ASSERT_EQ(path.hostTtl(), 4);
    EXPECT_EQ(path.hopCount(), 3);
    EXPECT_EQ(path.roundTtlCount(), 4);
    for (int ttl = 1; ttl <= 3; ++ttl) {
        SCOPED_TRACE(ttl);
        EXPECT_EQ(path.hop(ttl).addresses, std::vector<IpAddress>{Router(static_cast<std::uint8_t>(ttl))});
        EXPECT_EQ(path.hop(ttl).answered, 1);
        EXPECT_FALSE(path.hop(ttl).noAnswer());
    }
}

TEST(PathDiscovery, TellsAHopThatNeverAnswersFromOneThatDoes) {
    PathDiscovery path;
    RecordAll(path, FirstRound(0, true));
    RecordAll(path, FirstRound(1000, true));
    EXPECT_EQ(path.hopCount(), 3);
    EXPECT_TRUE(path.hop(2).noAnswer());
    EXPECT_TRUE(path.hop(2).addresses.empty());
    EXPECT_EQ(path.hop(2).sent, 2);
    EXPECT_FALSE(path.hop(1).noAnswer());
    EXPECT_FALSE(path.hop(3).noAnswer());
}

TEST(PathDiscovery, AHostBeyondThirtyHopsLeavesEveryTtlProbed) {
    PathDiscovery path;
    // Runs one TTL past each end, 0 and 31, and both must be ignored. Were 31 counted as hop 30,
    // Router(31) would come first in that hop's addresses, as the newest address leads the list.
    for (int ttl = 0; ttl <= PathDiscovery::MaximumHops + 1; ++ttl) {
        path.record(ttl, Expired(ttl, Router(static_cast<std::uint8_t>(ttl))));
    }
    EXPECT_FALSE(path.hostTtl());
    EXPECT_EQ(path.hopCount(), PathDiscovery::MaximumHops);
    EXPECT_EQ(path.roundTtlCount(), PathDiscovery::MaximumHops);
    EXPECT_EQ(path.hop(PathDiscovery::MaximumHops).addresses.front(), Router(30));
}

struct ChangeCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // Probes after a first round that found routers .1 .2 .3 and the host at TTL 4.
    std::vector<Probe> later;
    std::vector<Change> expected;
    // Newest first: after Router(22) takes over from Router(2), the list reads 22, 2.
    std::vector<IpAddress> hopTwoAddresses;
    int hostTtl;
    friend void PrintTo(const ChangeCase& row, std::ostream* out) { *out << row.name; }
};

// Leaves the kind and both host TTLs at their defaults, and SameChange compares these too, so a
// reported hop change must carry the same defaults.
Change HopChange(std::int64_t sendTime, int hop, const IpAddress& before, const IpAddress& after) {
    Change change;
    change.sendTime = sendTime;
    change.hop = hop;
    change.oldAddress = before;
    change.newAddress = after;
    return change;
}

Change LengthChange(std::int64_t sendTime, int before, int after) {
    Change change;
    change.kind = Change::Kind::PathLength;
    change.sendTime = sendTime;
    change.oldHostTtl = before;
    change.newHostTtl = after;
    return change;
}

// The send time is part of the match: a change must be dated by the probe that revealed it.
MATCHER_P(SameChange, expected, "") {
    return arg.kind == expected.kind && arg.sendTime == expected.sendTime && arg.hop == expected.hop &&
           arg.oldAddress == expected.oldAddress && arg.newAddress == expected.newAddress &&
           arg.oldHostTtl == expected.oldHostTtl && arg.newHostTtl == expected.newHostTtl;
}

class RouteChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(RouteChanges, AreToldOnceWithBothSides) {
    const ChangeCase& row = GetParam();
    PathDiscovery path;
    ASSERT_TRUE(RecordAll(path, FirstRound(0)).empty());
    const std::vector<Change> changes = RecordAll(path, row.later);
    // Must stop the test on a mismatch, because the loop below indexes the expected changes by the
    // number of reported ones.
    ASSERT_EQ(changes.size(), row.expected.size());
    for (std::size_t index = 0; index < changes.size(); ++index) {
        EXPECT_THAT(changes[index], SameChange(row.expected[index])) << "change " << index;
    }
    EXPECT_EQ(path.hop(2).addresses, row.hopTwoAddresses);
    EXPECT_EQ(path.hostTtl(), row.hostTtl);
}

// A hop change is told at the first answer from a new address, a length change only at a reply
// from the host. In PathGrowsOnceTheHostAnswersFarther a router answers at TTL 4, where the host
// was, at 1004 and 2004 without a change; the reply at TTL 5 then gives one change from 4 to 5,
// dated 2005.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouteChanges,
    testing::Values(
        ChangeCase{"SameRoutersAgain",
                   {{1, Expired(1001, Router(1))}, {2, Expired(1002, Router(2))}, {4, Replied(1004)}},
                   {},
                   {Router(2)},
                   4},
        ChangeCase{"HopSwappedToAnotherRouter",
                   {{2, Expired(1002, Router(22))}, {2, Expired(2002, Router(22))}},
                   {HopChange(1002, 2, Router(2), Router(22))},
                   {Router(22), Router(2)},
                   4},
        ChangeCase{
            "SplitHopBackAtAKnownAddressIsNoNewChange",
            {{2, Expired(1002, Router(22))}, {2, Expired(2002, Router(2))}, {2, Expired(3002, Router(22))}},
            {HopChange(1002, 2, Router(2), Router(22))},
            {Router(22), Router(2)},
            4},
        ChangeCase{"SilenceIsNoChange", {{2, Silent(1002)}, {4, Silent(1004)}}, {}, {Router(2)}, 4},
        ChangeCase{"PathShrinks", {{3, Replied(1003)}}, {LengthChange(1003, 4, 3)}, {Router(2)}, 3},
        ChangeCase{"PathGrowsOnceTheHostAnswersFarther",
                   {{4, Expired(1004, Router(4))}, {4, Expired(2004, Router(4))}, {5, Replied(2005)}},
                   {LengthChange(2005, 4, 5)},
                   {Router(2)},
                   5},
        // The reply at TTL 5 is the first result of that TTL, counted after the one at 6.
        ChangeCase{"ANearerFirstReplyCorrectsSilently",
                   {{4, Expired(1004, Router(4))}, {6, Replied(1006)}, {5, Replied(1005)}},
                   {LengthChange(1006, 4, 6)},
                   {Router(2)},
                   5}),
    [](const auto& info) { return std::string(info.param.name); });

// Values outside the range go to the nearer end: 0.1 s and -3 s give 200 ms, 600 s gives 60,000.
// NaN needs its own answer, 1000, as it compares false with both limits and would slip through a
// plain clamp.
TEST(HopProbing, HoldsTheIntervalBetweenAFifthOfASecondAndAMinute) {
    const struct {
        double seconds;
        std::int32_t expected;
    } rows[] = {{1.0, 1000},    {0.2, 200},      {0.1, 200},     {-3.0, 200},
                {60.0, 60'000}, {600.0, 60'000}, {2.5004, 2500}, {std::nan(""), 1000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(HopProbing::intervalMilliseconds(row.seconds), row.expected);
    }
}

TEST(HopProbing, SpreadsARoundCloseTogetherButNeverAtOnce) {
    const struct {
        int count;
        std::int32_t interval;
    } rows[] = {{30, 1000}, {30, 200}, {8, 1000}, {8, 60'000}, {2, 200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " probes each " << row.interval << " ms");
        // Starts below zero so that the first probe's offset of 0 still counts as greater.
        std::int32_t previous = -1;
        for (int ttl = 1; ttl <= row.count; ++ttl) {
            const std::int32_t offset = HopProbing::probeOffsetMilliseconds(ttl, row.count, row.interval);
            EXPECT_GT(offset, previous) << "ttl " << ttl;
            // The max keeps the starting -1 from adding a millisecond to the first gap.
            EXPECT_LE(offset - std::max(previous, 0), HopProbing::ProbeSpacingMilliseconds);
            previous = offset;
        }
        EXPECT_EQ(HopProbing::probeOffsetMilliseconds(1, row.count, row.interval), 0);
        // The last probe leaves within the first quarter of the interval. For 30 probes each 200
        // ms that is 50 ms for 29 gaps of at least 1 ms, so the spacing must shrink with the
        // interval yet never reach zero.
        EXPECT_LE(previous, row.interval / 4);
    }
}

} // namespace
