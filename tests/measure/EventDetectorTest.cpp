#include "measure/EventDetector.h"

#include "engine/PingResult.h"
#include "measure/EventHook.h"
#include "measure/EventReport.h"
#include "measure/EventText.h"
#include "measure/PathTrace.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// Result sequences in, events out. A sequence is written one letter per result, sent one interval
// apart from time 0: r a 10 ms reply, R a 40 ms reply, S a 500 ms reply, E a reply of exactly
// 100 ms and A one a microsecond longer, z a reply under half a millisecond (0 ms), T a time-out, U host
// unreachable reported by 192.0.2.1, N network unreachable reported by 198.51.100.7, F a failure without a
// cause.

namespace {

// Must spell the same address as the bytes in the 'U' result below, since the expected cause texts
// are built from it.
constexpr const char* Reporter = "192.0.2.1";

PingResult resultOf(char letter, std::int64_t sendTime) {
    switch (letter) {
    case 'r':
        return {sendTime, 10, 10'000};
    case 'R':
        return {sendTime, 40, 40'321};
    case 'S':
        return {sendTime, 500, 500'000};
    case 'T':
        return {sendTime, ResultCode::TimedOut};
    case 'z':
        return {sendTime, 0, 300};
    case 'E':
        return {sendTime, 100, 100'000};
    case 'A':
        return {sendTime, 100, 100'001};
    case 'N':
        return {sendTime, ResultCode::Failed, -1, FailureCause::NetworkUnreachable,
                IpAddress::fromV4({198, 51, 100, 7})};
    case 'U':
        return {sendTime, ResultCode::Failed, -1, FailureCause::HostUnreachable,
                IpAddress::fromV4({192, 0, 2, 1})};
    default:
        return {sendTime, ResultCode::Failed};
    }
}

std::string repeated(char letter, int count) {
    return std::string(static_cast<std::size_t>(count), letter);
}

// Times are milliseconds on the run's clock, worst is in microseconds. An empty end means the
// event must still be ongoing.
struct ExpectedEvent {
    RunEvent::Kind kind;
    std::int64_t start;
    std::optional<std::int64_t> end;
    std::int64_t lost;
    std::string cause;
    std::optional<std::int64_t> worst;
    bool endedByStop = false;
};

enum class RunEnd { GoesOn, Stopped };

struct SequenceCase {
    const char* name;
    std::int64_t interval;
    std::string results;
    EventDetector::Thresholds thresholds;
    RunEnd runEnd;
    std::vector<ExpectedEvent> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const SequenceCase& row, std::ostream* out) {
    *out << row.name;
}

using Kind = RunEvent::Kind;
// No slow or loss threshold is set, yet outages are still expected in rows that use this.
const EventDetector::Thresholds Off{};
// The slow limit is in microseconds; the second member, the share of lost requests, stays unset.
const EventDetector::Thresholds SlowAbove100ms{100'000, std::nullopt};

const SequenceCase SequenceCases[] = {
    {"ThreeLostWithinASecondAt10msAreNoOutage", 10, "rrTTTrr", Off, RunEnd::GoesOn, {}},
    {"LostFor990msAt10msAreNoOutage", 10, "r" + repeated('T', 100) + "r", Off, RunEnd::GoesOn, {}},
    {"LostForOneSecondAt10msAreAnOutage",
     10,
     "r" + repeated('T', 101) + "r",
     Off,
     RunEnd::GoesOn,
     {{Kind::Outage, 10, 1020, 101, "timed out", 10'000}}},
    {"ThreeLostOverOneSecondAt500msAreAnOutageEndedByTheNextReply",
     500,
     "RTTTrTTr",
     Off,
     RunEnd::GoesOn,
     {{Kind::Outage, 500, 2000, 3, "timed out", 40'321}}},
    {"FailureCauseAmongTimeoutsNamesTheOutage",
     500,
     "rTTUTTUr",
     Off,
     RunEnd::GoesOn,
     {{Kind::Outage, 500, 3500, 6, std::string("host unreachable from ") + Reporter, 10'000}}},
    // Another cause later in the outage does not rename it: it is its first failure's.
    {"TheFirstFailuresCauseNamesTheOutage",
     500,
     "rTTUNNr",
     Off,
     RunEnd::GoesOn,
     {{Kind::Outage, 500, 3000, 5, std::string("host unreachable from ") + Reporter, 10'000}}},
    {"AReplyInNoTimeEndsTheOutage",
     500,
     "zTTTzTTz",
     Off,
     RunEnd::GoesOn,
     {{Kind::Outage, 500, 2000, 3, "timed out", 300}}},
    {"FailuresWithoutCauseAreFailed",
     1000,
     "FFFr",
     Off,
     RunEnd::GoesOn,
     {{Kind::Outage, 0, 3000, 3, "failed", 10'000}}},
    {"OutageStillGoing",
     1000,
     "rTTTT",
     Off,
     RunEnd::GoesOn,
     {{Kind::Outage, 1000, std::nullopt, 4, "timed out", 10'000}}},
    {"OutageOpenWhenTheRunStopsEndsAtItsLastRequest",
     1000,
     "rTTTT",
     Off,
     RunEnd::Stopped,
     {{Kind::Outage, 1000, 4000, 4, "timed out", 10'000, true}}},
    {"TwoOutagesApart",
     1000,
     "TTTrTrTTTTR",
     Off,
     RunEnd::GoesOn,
     {{Kind::Outage, 0, 3000, 3, "timed out", 10'000}, {Kind::Outage, 6000, 10000, 4, "timed out", 40'321}}},
    {"SlowRepliesNeedAThreshold", 100, "rSSSSr", Off, RunEnd::GoesOn, {}},
    {"TwoSlowRepliesAreNotSlow", 100, "rSSrSSr", SlowAbove100ms, RunEnd::GoesOn, {}},
    // Slow is above the threshold: a reply that takes exactly as long is not.
    {"RepliesAtTheThresholdAreNotSlow", 500, "rEEEEEr", SlowAbove100ms, RunEnd::GoesOn, {}},
    {"RepliesAMicrosecondAboveTheThresholdAreSlow",
     500,
     "rAAAAEEEr",
     SlowAbove100ms,
     RunEnd::GoesOn,
     {{Kind::Slow, 500, 2500, 0, "slow replies", 100'001}}},
    {"ThreeSlowRepliesWithinASecondAreNotSlow",
     100,
     "r" + repeated('S', 10) + "r",
     SlowAbove100ms,
     RunEnd::GoesOn,
     {}},
    // Slow as an outage is: three replies over a second; it ends at the first of three replies back
    // under the threshold over a second.
    {"ThreeSlowRepliesOverASecond",
     500,
     "rSSrSSSRRRr",
     SlowAbove100ms,
     RunEnd::GoesOn,
     {{Kind::Slow, 2000, 3500, 0, "slow replies", 500'000}}},
    {"SlowForOneSecondAt100ms",
     100,
     "r" + repeated('S', 11) + repeated('r', 11),
     SlowAbove100ms,
     RunEnd::GoesOn,
     {{Kind::Slow, 100, 1200, 0, "slow replies", 500'000}}},
    // Jitter around the threshold: a fast reply or two inside a slow spell do not end it.
    {"QuietForLessThanASecondDoesNotEndSlow",
     500,
     "rSSSrSSSrrr",
     SlowAbove100ms,
     RunEnd::GoesOn,
     {{Kind::Slow, 500, 4000, 0, "slow replies", 500'000}}},
    {"QuietStretchStillTooShortKeepsSlowGoing",
     100,
     "r" + repeated('S', 11) + repeated('r', 10),
     SlowAbove100ms,
     RunEnd::GoesOn,
     {{Kind::Slow, 100, std::nullopt, 0, "slow replies", 500'000}}},
    // Lost requests are the outage's: they neither start slow nor end it. (The slow spell is told
    // at its third slow reply, after the outage.)
    {"TimeoutsInsideASlowSpell",
     500,
     "rSSTTTSSrrr",
     SlowAbove100ms,
     RunEnd::GoesOn,
     {{Kind::Outage, 1500, 3000, 3, "timed out", 500'000},
      {Kind::Slow, 500, 4000, 0, "slow replies", 500'000}}},
    {"LossyNeedsAThreshold", 1000, "TT" + repeated('r', 70), Off, RunEnd::GoesOn, {}},
    // The two lost requests at 0 and 1000 ms count while they are in the last 60 s: up to the
    // request sent at 60000 ms the one at 1000 ms is still inside.
    {"LossOverTheLastMinute",
     1000,
     "TT" + repeated('r', 70),
     {std::nullopt, 0.01},
     RunEnd::GoesOn,
     {{Kind::Lossy, 9000, 61000, 0, "heavy loss", 10'000}}},
    // Above 17 % at 4500 ms (2 of 10) and 5000 ms (2 of 11), back under at 5500 ms (2 of 12): two
    // requests are too short a spell.
    {"LossAboveForTwoRequestsIsNotLossy",
     500,
     "rrrrrrrrTT" + repeated('r', 10),
     {std::nullopt, 0.17},
     RunEnd::GoesOn,
     {}},
    // Above 20 % from 4500 ms, back at 20 % for one request at 12000 ms (5 of 25), above again
    // with the loss at 12500 ms, at or under it from 14500 ms (6 of 30) for three requests.
    {"LossDippingForOneRequestStaysOneEvent",
     500,
     "rTrTrTrTrT" + repeated('r', 15) + "T" + repeated('r', 6),
     {std::nullopt, 0.2},
     RunEnd::GoesOn,
     {{Kind::Lossy, 4500, 14500, 2, "heavy loss", 10'000}}},
    {"LossAtTheThresholdIsNotAbove",
     1000,
     "rrrrrrrrrT" + repeated('r', 10),
     {std::nullopt, 0.1},
     RunEnd::GoesOn,
     {}},
};

class EventSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(EventSequenceTest, FindsTheEventsOfTheResults) {
    const SequenceCase& row = GetParam();
    EventDetector detector;
    detector.setThresholds(row.thresholds);
    std::vector<EventDetector::Change> changes;
    // The end of name resolution arrives as a result too. It must not count as a lost request, or
    // the row "TTTr..." would report four losses instead of three.
    detector.add({0, ResultCode::ResolutionFinished}, changes);
    for (std::size_t index = 0; index < row.results.size(); ++index) {
        detector.add(resultOf(row.results[index], static_cast<std::int64_t>(index) * row.interval), changes);
    }
    // Without finish() an event open at the last result stays ongoing; with it, the event ends at
    // the last request's send time and is marked endedByStop.
    if (row.runEnd == RunEnd::Stopped) {
        detector.finish(changes);
    }
    const auto& events = detector.events();
    ASSERT_EQ(events.size(), row.expected.size());
    std::size_t ended = 0;
    for (std::size_t index = 0; index < events.size(); ++index) {
        SCOPED_TRACE("event " + std::to_string(index));
        const RunEvent& event = events[index];
        const ExpectedEvent& expected = row.expected[index];
        EXPECT_EQ(event.kind, expected.kind);
        EXPECT_EQ(event.startTime, expected.start);
        EXPECT_EQ(event.endTime, expected.end);
        EXPECT_EQ(event.lost, expected.lost);
        EXPECT_EQ(EventText::causeText(event), expected.cause);
        EXPECT_EQ(event.worstRttMicroseconds, expected.worst);
        EXPECT_EQ(event.endedByStop, expected.endedByStop);
        // Tallied from the final events to predict the number of changes: one per start plus one
        // per end.
        ended += event.ongoing() ? 0 : 1;
    }
    // Each event was told once as it started and once more if it ended, in that order.
    ASSERT_EQ(changes.size(), events.size() + ended);
    std::size_t started = 0;
    for (const auto& change : changes) {
        if (change.kind == EventDetector::Change::Kind::Started) {
            // A change keeps the event as it was when told, so a start still reads as ongoing here
            // even if that event has ended since.
            EXPECT_TRUE(change.event.ongoing());
            EXPECT_EQ(change.event.startTime, events[started++].startTime);
        } else {
            EXPECT_FALSE(change.event.ongoing());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, EventSequenceTest, ::testing::ValuesIn(SequenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An outage is told once its requests reach both the count and the span, starting at the first of
// them, and grows with each further loss until the reply.
TEST(EventDetectorTest, OutageIsToldWhenItQualifiesAndGrowsUntilTheReply) {
    EventDetector detector;
    std::vector<EventDetector::Change> changes;
    const char* results = "rTTT";
    for (int index = 0; index < 4; ++index) {
        detector.add(resultOf(results[index], index * 400), changes);
    }
    EXPECT_TRUE(changes.empty()); // 3 lost over 800 ms
    detector.add(resultOf('T', 1600), changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].event.startTime, 400);
    EXPECT_EQ(changes[0].event.lost, 4);
    // Further losses append no change, so the revision is what shows that an open event has grown.
    const auto revision = detector.revision();
    detector.add(resultOf('U', 2000), changes);
    EXPECT_GT(detector.revision(), revision);
    EXPECT_EQ(detector.events().back().lost, 5);
    // While the outage is open its duration runs to the newest lost request, 2000 - 400; the reply
    // at 2400 then stretches it to 2000.
    EXPECT_EQ(detector.events().back().duration(), 1600);
    detector.add(resultOf('r', 2400), changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].event.duration(), 2000);
    EXPECT_EQ(EventText::causeText(changes[1].event), std::string("host unreachable from ") + Reporter);
    EXPECT_EQ(EventText::endMessage("gw", changes[1].event), "gw is back after 2.0 s, 5 requests lost");
}

// Switching a threshold off mid-event ends that event; clearing forgets everything but the
// thresholds.
TEST(EventDetectorTest, ThresholdOffEndsItsEventAndClearKeepsThresholds) {
    EventDetector detector;
    detector.setThresholds(SlowAbove100ms);
    std::vector<EventDetector::Change> changes;
    for (int index = 0; index < 4; ++index) {
        detector.add(resultOf('S', index * 400), changes);
    }
    ASSERT_EQ(detector.events().size(), 1u);
    EXPECT_TRUE(detector.events()[0].ongoing());
    detector.setThresholds(Off);
    EXPECT_EQ(detector.events()[0].endTime, 1200);
    detector.add(resultOf('S', 1600), changes);
    EXPECT_EQ(detector.events().size(), 1u);

    detector.setThresholds(SlowAbove100ms);
    detector.clear();
    EXPECT_TRUE(detector.events().empty());
    EXPECT_EQ(detector.thresholds(), SlowAbove100ms);
}

// A stopped run's requests still in flight are counted after its stop: they start and end
// nothing, until a clear readies the detector for the next run.
TEST(EventDetectorTest, AfterFinishResultsStartNothingUntilClear) {
    EventDetector detector;
    std::vector<EventDetector::Change> changes;
    const std::string results = "r" + repeated('T', 12);
    for (std::size_t index = 0; index < results.size(); ++index) {
        detector.add(resultOf(results[index], static_cast<std::int64_t>(index) * 100), changes);
    }
    ASSERT_EQ(detector.events().size(), 1u);
    detector.finish(changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(detector.events()[0].endTime, 1200);
    EXPECT_TRUE(detector.events()[0].endedByStop);
    for (std::int64_t send = 1300; send < 3000; send += 100) {
        detector.add(resultOf('T', send), changes);
    }
    detector.add(resultOf('r', 3000), changes);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(detector.events().size(), 1u);
    EXPECT_EQ(detector.events()[0].lost, 12);

    detector.clear();
    for (std::size_t index = 0; index < results.size(); ++index) {
        detector.add(resultOf(results[index], static_cast<std::int64_t>(index) * 100), changes);
    }
    EXPECT_EQ(detector.events().size(), 1u);
    EXPECT_TRUE(detector.events()[0].ongoing());
}

// The path MTU watch's changes among the run's own events: a change of the MTU is over when it
// starts; a black hole lasts until a measurement no longer finds it, or the run stops; a stop
// ends it at the last result counted, and nothing is noted after it.
TEST(EventDetectorTest, PathMtuChangesAreEventsOfTheirOwnBesideTheResults) {
    using MtuChange = PathMtuTracker::Change;
    const IpAddress router = IpAddress::fromV4({192, 0, 2, 1});
    EventDetector detector;
    std::vector<EventDetector::Change> changes;
    detector.add(resultOf('r', 0), changes);
    detector.notePathMtu({MtuChange::Kind::Mtu, 1500, 1400, router}, 1000, changes);
    detector.notePathMtu({MtuChange::Kind::BlackHoleStarted, 1400, 1400, {}}, 31000, changes);
    detector.add(resultOf('r', 40000), changes);
    detector.notePathMtu({MtuChange::Kind::BlackHoleEnded, 1400, 1400, {}}, 61000, changes);
    detector.notePathMtu({MtuChange::Kind::BlackHoleStarted, 1400, 1300, {}}, 91000, changes);
    detector.add(resultOf('r', 95000), changes);
    detector.finish(changes);
    detector.notePathMtu({MtuChange::Kind::Mtu, 1300, 1500, {}}, 121000, changes);

    using Kind = EventDetector::Change::Kind;
    const struct {
        Kind change;
        RunEvent::Kind kind;
        std::int64_t start;
        std::optional<std::int64_t> end;
        const char* cause;
    } expected[] = {
        {Kind::Started, RunEvent::Kind::PathMtu, 1000, 1000, "path MTU 1500 -> 1400, reported by 192.0.2.1"},
        {Kind::Started, RunEvent::Kind::BlackHole, 31000, std::nullopt,
         "packets over 1400 bytes vanish with no \"packet too big\""},
        {Kind::Ended, RunEvent::Kind::BlackHole, 31000, 61000,
         "packets over 1400 bytes vanish with no \"packet too big\""},
        {Kind::Started, RunEvent::Kind::BlackHole, 91000, std::nullopt,
         "packets over 1300 bytes vanish with no \"packet too big\""},
        {Kind::Ended, RunEvent::Kind::BlackHole, 91000, 95000,
         "packets over 1300 bytes vanish with no \"packet too big\""},
    };
    ASSERT_EQ(changes.size(), std::size(expected));
    for (std::size_t index = 0; index < changes.size(); ++index) {
        SCOPED_TRACE("change " + std::to_string(index + 1));
        EXPECT_EQ(changes[index].kind, expected[index].change);
        EXPECT_EQ(changes[index].event.kind, expected[index].kind);
        EXPECT_EQ(changes[index].event.startTime, expected[index].start);
        EXPECT_EQ(changes[index].event.endTime, expected[index].end);
        EXPECT_EQ(EventText::causeText(changes[index].event), expected[index].cause);
    }
    EXPECT_TRUE(changes.back().event.endedByStop);
    EXPECT_EQ(EventText::kindName(RunEvent::Kind::PathMtu), std::string("mtu"));
    RunEvent measured;
    measured.kind = RunEvent::Kind::PathMtu;
    measured.oldMtu = 1500;
    measured.newMtu = 1442;
    EXPECT_EQ(EventText::causeText(measured), "path MTU 1500 -> 1442");
    EXPECT_EQ(detector.events().size(), 3u);
}

// Below a minute the text rounds to tenths, with the half at 12'350 going up. From a minute on,
// whole seconds are cut, not rounded: 3'599'999 stays at 59 min 59 s. From an hour on, seconds are
// left out.
TEST(EventTextTest, DurationsReadAsSecondsMinutesOrHours) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.0 s"},          {12'349, "12.3 s"},         {12'350, "12.4 s"},       {59'949, "59.9 s"},
        {60'000, "1 min 0 s"}, {3'599'999, "59 min 59 s"}, {3'660'000, "1 h 1 min"},
    };
    for (const auto& [milliseconds, text] : cases) {
        SCOPED_TRACE(milliseconds);
        EXPECT_EQ(EventText::durationText(milliseconds), text);
    }
}

// A route change noted during an outage is kept beside it and told as a start, already ended;
// the outage it came amid still ends at its reply. The words for both kinds of change, and what
// the program run on events gets. Nothing is noted after the run's end.
TEST(EventDetectorTest, ARouteChangeIsNotedWholeBesideTheEventsGoingOn) {
    EventDetector detector;
    std::vector<EventDetector::Change> changes;
    for (int index = 0; index < 4; ++index) {
        detector.add(resultOf('T', index * 400), changes);
    }
    ASSERT_EQ(detector.events().size(), 1u);
    PathDiscovery::RouteChange hop;
    hop.sendTime = 1300;
    hop.hop = 3;
    hop.oldAddress = IpAddress::fromV4({198, 18, 3, 2});
    hop.newAddress = IpAddress::fromV4({198, 18, 101, 2});
    changes.clear();
    detector.note(PathTrace::routeEvent(hop), changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, EventDetector::Change::Kind::Started);
    const RunEvent& noted = changes[0].event;
    EXPECT_FALSE(noted.ongoing());
    EXPECT_EQ(noted.duration(), 0);
    detector.add(resultOf('r', 1600), changes);
    ASSERT_EQ(detector.events().size(), 2u);
    EXPECT_EQ(detector.events()[0].endTime, 1600) << "the outage";
    EXPECT_EQ(detector.events()[1].kind, RunEvent::Kind::RouteChange);

    PathDiscovery::RouteChange longer;
    longer.kind = PathDiscovery::RouteChange::Kind::PathLength;
    longer.sendTime = 2000;
    longer.oldHostTtl = 4;
    longer.newHostTtl = 5;
    const struct {
        const char* name;
        RunEvent event;
        std::string cause;
    } rows[] = {
        {"HopAddress", PathTrace::routeEvent(hop), "hop 3 from 198.18.3.2 to 198.18.101.2"},
        {"PathLength", PathTrace::routeEvent(longer), "path from 4 to 5 hops"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(EventText::kindName(row.event.kind), "route-change");
        EXPECT_EQ(EventText::causeText(row.event), row.cause);
        EXPECT_EQ(EventText::startMessage("far", row.event), "The route to far changed: " + row.cause);
        const EventReport report{EventDetector::Change::Kind::Started, row.event, "far",
                                 IpAddress::fromV4({198, 18, 4, 2}), std::nullopt};
        EXPECT_EQ(EventHook::arguments(report),
                  (std::vector<std::string>{"route-change", "start", "far", "198.18.4.2", "", "0", "0",
                                            row.cause}));
    }

    detector.finish(changes);
    changes.clear();
    detector.note(PathTrace::routeEvent(longer), changes);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(detector.events().size(), 2u);
}

} // namespace
