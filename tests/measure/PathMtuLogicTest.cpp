// The path MTU's measurement against made-up paths: where a router names the MTU, where it stays
// silent, where probes get lost; and what a series of measurements counts as a change.
#include "measure/PathMtuSearch.h"
#include "measure/PathMtuTracker.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Kind = PathMtuSearch::Outcome::Kind;
using Family = IpAddress::Family;

IpAddress Router(std::uint8_t last) {
    return IpAddress::fromV4({198, 51, 100, last});
}

// One link of a made-up path: packets above mtu do not cross it. Its router says so with
// "packet too big" naming namedMtu (0: names none), or drops them without a word.
struct Link {
    int mtu = 1500;
    bool silent = false;
    int namedMtu = -1; // -1: the link's own
    std::uint8_t router = 1;
};

struct MadeUpPath {
    std::vector<Link> links;
    // The interface refuses sends above this (0: never).
    int interfaceMtu = 0;
    bool hostAnswers = true;
    bool hostUnreachable = false;
    // How many of the first probes vanish whatever their size.
    int lostFirst = 0;

    PathMtuSearch::Outcome answer(int size, int probe) const {
        if (interfaceMtu > 0 && size > interfaceMtu) {
            return {Kind::RefusedLocally, 0, {}};
        }
        if (probe < lostFirst) {
            return {Kind::Vanished, 0, {}};
        }
        for (const Link& link : links) {
            if (size > link.mtu) {
                if (link.silent) {
                    return {Kind::Vanished, 0, {}};
                }
                const int named = link.namedMtu < 0 ? link.mtu : link.namedMtu;
                return {Kind::TooBig, static_cast<std::uint32_t>(named), Router(link.router)};
            }
        }
        if (hostUnreachable) {
            return {Kind::Unreachable, 0, Router(9)};
        }
        return hostAnswers ? PathMtuSearch::Outcome{Kind::Answered, 0, {}}
                           : PathMtuSearch::Outcome{Kind::Vanished, 0, {}};
    }
};

struct Measured {
    PathMtuSearch::Measurement measurement;
    std::vector<int> sizes;
};

Measured measure(const MadeUpPath& path, Family family, int largest, std::optional<int> expected = {}) {
    PathMtuSearch search(family, largest, expected);
    Measured measured;
    while (const std::optional<int> size = search.nextSize()) {
        EXPECT_LE(measured.sizes.size(), static_cast<std::size_t>(PathMtuSearch::MaximumProbes));
        const int probe = static_cast<int>(measured.sizes.size());
        measured.sizes.push_back(*size);
        search.record(*size, path.answer(*size, probe));
    }
    EXPECT_EQ(search.probesSent(), static_cast<int>(measured.sizes.size()));
    measured.measurement = search.measurement();
    return measured;
}

struct SearchCase {
    const char* name;
    MadeUpPath path;
    Family family;
    int largest;
    std::optional<int> mtu;
    IpAddress reporter;
    bool blackHole;
    // The probes it may take at most: a router's word saves the bisection.
    std::size_t mostProbes;
    // The MTU the last measurement found.
    std::optional<int> expected = std::nullopt;
};

const SearchCase searchCases[] = {
    {"ClearPath", {{{1500}}}, Family::V4, 1500, 1500, {}, false, 1},
    {"RouterNamesTheMtu", {{{1500}, {1400, false, -1, 2}}}, Family::V4, 1500, 1400, Router(2), false, 2},
    {"TwoNarrowingRouters",
     {{{1400, false, -1, 1}, {1300, false, -1, 2}}},
     Family::V4,
     1500,
     1300,
     Router(2),
     false,
     3},
    {"RouterNamesNoMtu", {{{1400, false, 0, 3}}}, Family::V4, 1500, 1400, Router(3), false, 14},
    {"RouterNamesAnMtuAboveTheProbe",
     {{{1400, false, 9000, 3}}},
     Family::V4,
     1500,
     1400,
     Router(3),
     false,
     14},
    {"SilentRouterIsABlackHole", {{{1400, true}}}, Family::V4, 1500, 1400, {}, true, 30},
    {"BlackHoleBehindANamedLink",
     {{{1450, false, -1, 1}, {1400, true, -1, 2}}},
     Family::V4,
     1500,
     1400,
     {},
     true,
     30},
    {"LostProbeIsTriedAgain",
     {{{1400, false, -1, 2}}, 0, true, false, 1},
     Family::V4,
     1500,
     1400,
     Router(2),
     false,
     3},
    {"InterfaceRefusesAboveItsMtu", {{{9000}}, 1500}, Family::V4, 9000, 1500, {}, false, 16},
    {"SilentHostMeasuresNothing", {{{1500}}, 0, false}, Family::V4, 1500, std::nullopt, {}, false, 4},
    {"UnreachableHostMeasuresNothing",
     {{{1500}}, 0, true, true},
     Family::V4,
     1500,
     std::nullopt,
     {},
     false,
     1},
    {"Ipv6LinkAtTheMinimum", {{{1280}}}, Family::V6, 1280, 1280, {}, false, 1},
    {"Ipv6RouterNamesTheMtu", {{{1400, false, -1, 4}}}, Family::V6, 1500, 1400, Router(4), false, 2},
    {"Ipv6BlackHole", {{{1400, true}}}, Family::V6, 1500, 1400, {}, true, 30},
    {"LoopbackSized", {{{65535}}}, Family::V4, 65535, 65535, {}, false, 1},
    {"SmallLinkBelowTheSmallProbe", {{{296, false, -1, 5}}}, Family::V4, 1500, 296, Router(5), false, 3},
    // Measured again where the last measurement found it: the largest twice, the MTU, one more
    // byte twice.
    {"BlackHoleWhereItWas", {{{1400, true}}}, Family::V4, 1500, 1400, {}, true, 5, 1400},
    {"BlackHoleMovedDown", {{{1300, true}}}, Family::V4, 1500, 1300, {}, true, 30, 1400},
    {"BlackHoleMovedUp", {{{1450, true}}}, Family::V4, 1500, 1450, {}, true, 30, 1400},
    {"BlackHoleGone", {{{1500}}}, Family::V4, 1500, 1500, {}, false, 1, 1400},
    {"RouterSpeaksWhereTheBlackHoleWas",
     {{{1400, false, -1, 2}}},
     Family::V4,
     1500,
     1400,
     Router(2),
     false,
     2,
     1400},
};

class PathMtuSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PathMtuSearchTest, FindsTheLargestPacketThatGetsThrough) {
    const SearchCase& row = GetParam();
    const Measured measured = measure(row.path, row.family, row.largest, row.expected);
    ASSERT_FALSE(measured.sizes.empty());
    EXPECT_EQ(measured.sizes.front(), row.largest);
    EXPECT_EQ(measured.measurement.mtu, row.mtu);
    EXPECT_EQ(measured.measurement.reporterAddress, row.reporter);
    EXPECT_EQ(measured.measurement.blackHole, row.blackHole);
    EXPECT_LE(measured.sizes.size(), row.mostProbes);
    if (row.mtu) {
        // The edge was seen from both sides: the MTU got through, one byte more did not (unless
        // nothing larger could be sent).
        const auto sent = [&](int size) {
            return std::find(measured.sizes.begin(), measured.sizes.end(), size) != measured.sizes.end();
        };
        EXPECT_TRUE(sent(*row.mtu));
        if (*row.mtu < row.largest) {
            EXPECT_TRUE(sent(*row.mtu + 1) || row.reporter != IpAddress{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PathMtuSearchTest, ::testing::ValuesIn(searchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A silent size is only called the edge after it vanished twice in a row; every probe that
// vanished once went out again at the same size at once.
TEST(PathMtuSearch, EveryVanishedSizeIsSentTwiceBeforeItCounts) {
    const Measured measured = measure(MadeUpPath{{{1400, true}}}, Family::V4, 1500);
    for (std::size_t index = 0; index < measured.sizes.size(); ++index) {
        const int size = measured.sizes[index];
        if (size > 1400) {
            const bool repeatOfTheLast = index > 0 && measured.sizes[index - 1] == size;
            const bool repeatedNext = index + 1 < measured.sizes.size() && measured.sizes[index + 1] == size;
            EXPECT_NE(repeatOfTheLast, repeatedNext) << "size " << size << " at probe " << index;
        }
    }
    // The small probe that shows the host answers at all went before the bisection.
    EXPECT_EQ(measured.sizes[2], PathMtuSearch::SmallV4);
}

TEST(PathMtuTracker, TellsAChangeOnlyWhenAMeasuredMtuDiffersFromTheOneKnown) {
    using Change = PathMtuTracker::Change;
    using Measurement = PathMtuSearch::Measurement;
    const struct {
        const char* name;
        Measurement measurement;
        std::vector<Change> changes;
        std::optional<int> known;
        bool blackHole;
    } steps[] = {
        {"nothing measured yet", {std::nullopt, {}, false}, {}, std::nullopt, false},
        {"first measurement sets it", {1400, Router(2), false}, {}, 1400, false},
        {"the same again", {1400, Router(2), false}, {}, 1400, false},
        {"the host silent for a while", {std::nullopt, {}, false}, {}, 1400, false},
        {"the link narrows",
         {1300, Router(2), false},
         {{Change::Kind::Mtu, 1400, 1300, Router(2)}},
         1300,
         false},
        {"the router goes silent",
         {1300, {}, true},
         {{Change::Kind::BlackHoleStarted, 1300, 1300, {}}},
         1300,
         true},
        {"still silent", {1300, {}, true}, {}, 1300, true},
        {"narrower and silent", {1200, {}, true}, {{Change::Kind::Mtu, 1300, 1200, {}}}, 1200, true},
        {"the router speaks again, the link wide",
         {1500, {}, false},
         {{Change::Kind::Mtu, 1200, 1500, {}}, {Change::Kind::BlackHoleEnded, 1200, 1500, {}}},
         1500,
         false},
    };
    PathMtuTracker tracker;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(tracker.add(step.measurement), step.changes);
        EXPECT_EQ(tracker.mtu(), step.known);
        EXPECT_EQ(tracker.blackHole(), step.blackHole);
    }
}

TEST(PathMtuTracker, ABlackHoleFoundAtTheFirstMeasurementStartsThere) {
    PathMtuTracker tracker;
    const std::vector<PathMtuTracker::Change> changes = tracker.add({1400, {}, true});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, PathMtuTracker::Change::Kind::BlackHoleStarted);
    EXPECT_EQ(changes[0].newMtu, 1400);
}

} // namespace
