#include "measure/RefreshCycle.h"

#include "chart/core/ViewPortManager.h"
#include "engine/PingResult.h"
#include "measure/RecordingReader.h"
#include "measure/ResultHandOff.h"
#include "measure/RunControl.h"
#include "measure/RunWindow.h"
#include "measure/SampleSeries.h"
#include "measure/Statistics.h"
#include "tests/support/FakeRunWindow.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing::DoubleEq;
using testing::ElementsAre;

IpAddress networkOrder(std::array<std::uint8_t, 4> octets) {
    return IpAddress::fromV4(octets);
}

// Stands in for the run and its window: records every call in order. StopRun ends the run and,
// like a worker that finishes its last requests while the window waits for it, may hand over
// results.
class RecordingWindow : public FakeRunWindow, public RunControl {
public:
    explicit RecordingWindow(ResultHandOff& handOff) : handOff(handOff) {}

    std::optional<Resolution> currentResolution() const override { return run; }
    void StopRun() override {
        calls.push_back("StopRun");
        for (const PingResult& result : deliveredWhileStopping) {
            handOff.OnPingResult(result.sendTime, result.code, result.rttMicroseconds);
        }
        deliveredWhileStopping.clear();
        run.reset();
    }

    ResultHandOff& handOff;
    std::optional<Resolution> run;
    std::vector<PingResult> deliveredWhileStopping;
};

class RefreshCycleTest : public testing::Test {
protected:
    // Without microseconds a reply took its whole milliseconds exactly.
    void deliver(std::int32_t sendTimeMilliseconds, std::int32_t code, std::int32_t rttMicroseconds = -2) {
        if (rttMicroseconds == -2) {
            rttMicroseconds = code >= 0 ? code * 1000 : -1;
        }
        handOff.OnPingResult(sendTimeMilliseconds, code, rttMicroseconds);
    }
    void tick() {
        window.calls.clear();
        cycle.OnTimer();
    }
    // Samples 0 .. count - 1 at index * step seconds, with the index as their value.
    void hold(int count, double step) {
        for (int i = 0; i < count; ++i) {
            series.sampleTimes[i] = i * step;
            series.sampleValues[i] = i;
            series.sampleMicroseconds[i] = i * 1000;
        }
        series.sampleCount = count;
    }
    // One reply per 100 ms from fromMs up to toMs inclusive, taken in ticks of ten.
    void replyEvery100ms(int fromMilliseconds, int toMilliseconds) {
        int inBatch = 0;
        for (int time = fromMilliseconds; time <= toMilliseconds; time += 100) {
            deliver(time, 20);
            if (++inBatch == 10) {
                tick();
                inBatch = 0;
            }
        }
        if (inBatch > 0) {
            tick();
        }
    }
    double visibleLeftValue() const { return viewport.valueAtViewportPosition(viewport.viewportLeft()); }
    double visibleRightValue() const {
        return viewport.valueAtViewportPosition(viewport.viewportLeft() + viewport.viewportWidth());
    }

    ResultHandOff handOff;
    SampleSeries series;
    Statistics statistics;
    RecordingWindow window{handOff};
    ViewPortManager& viewport = window.viewport;
    RefreshCycle cycle{handOff, series, statistics, window, window};
};

TEST_F(RefreshCycleTest, TickWithoutResultsTouchesNothing) {
    deliver(0, 12);
    deliver(100, -1);
    tick();
    ASSERT_FALSE(window.calls.empty());
    const double left = viewport.viewportLeft();
    const double width = viewport.viewportWidth();
    const double maximum = viewport.fullRangeMaximum();

    tick();
    EXPECT_THAT(window.calls, ElementsAre());
    EXPECT_EQ(series.sampleCount, 2);
    EXPECT_EQ(statistics.sentCount, 2);
    EXPECT_EQ(viewport.viewportLeft(), left);
    EXPECT_EQ(viewport.viewportWidth(), width);
    EXPECT_EQ(viewport.fullRangeMaximum(), maximum);
}

TEST_F(RefreshCycleTest, RepliesTimeoutsAndFailuresBecomeSamplesAndCounts) {
    deliver(0, 12, 11'800);
    deliver(1500, ResultCode::TimedOut);
    deliver(2999, 0, 37);
    deliver(3001, ResultCode::Failed);
    tick();

    ASSERT_EQ(series.sampleCount, 4);
    EXPECT_THAT(std::vector<double>(series.sampleTimes.begin(), series.sampleTimes.begin() + 4),
                ElementsAre(0.0, 1.5, 2.999, 3.001));
    EXPECT_THAT(std::vector<double>(series.sampleValues.begin(), series.sampleValues.begin() + 4),
                ElementsAre(12.0, 1.7e308, 0.0, 1.7e308));
    EXPECT_THAT(std::vector<int>(series.sampleMicroseconds.begin(), series.sampleMicroseconds.begin() + 4),
                ElementsAre(11'800, -1, 37, -1));
    EXPECT_EQ(statistics.sentCount, 4);
    EXPECT_EQ(statistics.timeoutCount, 2);
    EXPECT_EQ(statistics.rttMin, 0);
    EXPECT_EQ(statistics.rttMax, 12);
    EXPECT_EQ(statistics.rttSum, 12);
    EXPECT_THAT(window.calls, ElementsAre("Sent: 4", "Timeout: 2 (50.00%)", "Min: 0", "Max: 12", "Avg: 6.00",
                                          "update:redraw"));
}

// In fine display the same walk writes Min, Max and Average from the microseconds, and the
// microsecond statistics see every counted result, failures apart from time-outs.
TEST_F(RefreshCycleTest, FineDisplayWritesFractionsAndCountsTheMicroseconds) {
    cycle.setDisplay(RoundTripDisplay::Fractions);
    deliver(0, 0, 31);
    deliver(100, ResultCode::Failed);
    deliver(200, 0, 52);
    deliver(300, ResultCode::TimedOut);
    tick();
    EXPECT_THAT(window.calls, ElementsAre("Sent: 4", "Timeout: 2 (50.00%)", "Min: 0.03", "Max: 0.05",
                                          "Avg: 0.04", "update:redraw"));
    EXPECT_EQ(statistics.roundTrips.replies(), 2);
    EXPECT_EQ(statistics.roundTrips.failed(), 1);
    EXPECT_EQ(statistics.roundTrips.timedOut(), 1);
    EXPECT_EQ(statistics.roundTrips.minimum(), 31);

    deliver(400, 0, 29);
    tick();
    EXPECT_THAT(window.calls,
                ElementsAre("Sent: 5", "Timeout: 2 (40.00%)", "Min: 0.03", "Avg: 0.04", "update:redraw"))
        << "a new fine minimum is written though its text reads the same";
}

// The chart's fine values exist only while the fine display is on; each switch to it fills them
// from the microseconds held, also for samples taken while it was off.
TEST_F(RefreshCycleTest, FineValuesFollowTheDisplayFromTheHeldMicroseconds) {
    const auto fineValues = [this] {
        const SeriesView fine = series.fineView();
        return std::vector<double>(fine.sampleValues, fine.sampleValues + fine.sampleCount);
    };
    deliver(0, 12, 11'800);
    deliver(100, ResultCode::TimedOut);
    tick();
    cycle.setDisplay(RoundTripDisplay::Fractions);
    EXPECT_THAT(fineValues(), ElementsAre(DoubleEq(11.8), 1.7e308));

    deliver(200, 0, 37);
    tick();
    EXPECT_THAT(fineValues(), ElementsAre(DoubleEq(11.8), 1.7e308, DoubleEq(0.037)));

    cycle.setDisplay(RoundTripDisplay::WholeMilliseconds);
    deliver(300, 5, 4'900);
    tick();
    cycle.setDisplay(RoundTripDisplay::Fractions);
    EXPECT_THAT(fineValues(), ElementsAre(DoubleEq(11.8), 1.7e308, DoubleEq(0.037), DoubleEq(4.9)));
}

TEST_F(RefreshCycleTest, ResolutionAloneWritesOnlyTheStatusLine) {
    window.run = RunControl::Resolution{networkOrder({127, 0, 0, 1}), SocketAccess::Datagram};
    deliver(0, ResultCode::ResolutionFinished);
    tick();
    EXPECT_THAT(window.calls, ElementsAre("status: Pinging 127.0.0.1"));
    EXPECT_EQ(statistics.sentCount, 0);
    EXPECT_EQ(series.sampleCount, 0);
}

// While ICMP errors come instead of replies, the status line says what the newest said, as ping
// prints it, through the timeouts between them (a router sends only so many); the first reply
// brings the usual text back. The counters count on as ever.
TEST_F(RefreshCycleTest, StatusLineNamesTheErrorsUntilTheNextReply) {
    const IpAddress router = networkOrder({198, 18, 41, 254});
    const IpAddress other = networkOrder({198, 18, 41, 1});
    window.run = RunControl::Resolution{networkOrder({198, 18, 99, 1}), SocketAccess::Datagram};
    deliver(0, ResultCode::ResolutionFinished);
    deliver(0, 12);
    tick();
    handOff.OnPingResult({100, ResultCode::Failed, -1, FailureCause::NetworkUnreachable, router});
    deliver(200, ResultCode::TimedOut);
    tick();
    deliver(300, ResultCode::TimedOut);
    tick();
    handOff.OnPingResult({400, ResultCode::Failed, -1, FailureCause::HostUnreachable, other});
    tick();
    deliver(500, ResultCode::TimedOut);
    deliver(600, 13);
    deliver(700, ResultCode::TimedOut);
    tick();
    // An error and a reply in one tick: the reply came after it, the text stays as it is.
    handOff.OnPingResult({800, ResultCode::Failed, -1, FailureCause::NetworkUnreachable, router});
    deliver(900, 14);
    tick();
    EXPECT_THAT(
        window.statusTexts(),
        ElementsAre(" Pinging 198.18.99.1", " Pinging 198.18.99.1: network unreachable from 198.18.41.254",
                    " Pinging 198.18.99.1: host unreachable from 198.18.41.1", " Pinging 198.18.99.1"));
    EXPECT_EQ(statistics.sentCount, 10);
    EXPECT_EQ(window.label(StatisticsLabel::Timeout), " 7 (70.00%)");
}

struct ResolutionCase {
    const char* name;
    std::optional<RunControl::Resolution> run;
    std::vector<std::string> statusAndStops;
    int sentAfterFirstTick;
    int sentAfterSecondTick;
    friend void PrintTo(const ResolutionCase& row, std::ostream* out) { *out << row.name; }
};

// Parameterised fixtures name their parameter base first: the fixture holds megabytes of series and
// histogram, and a base laid out after them sits further from the object's start than the undefined
// behaviour sanitizer's vptr check accepts.
class RefreshCycleResolution : public testing::WithParamInterface<ResolutionCase>, public RefreshCycleTest {};

// The batch: the resolution result, then two replies. While the window stops the run the worker
// hands over one more result, taken by the next tick.
TEST_P(RefreshCycleResolution, StatusStopAndWhatIsCounted) {
    const ResolutionCase& row = GetParam();
    window.run = row.run;
    window.deliveredWhileStopping = {{300, 7}};
    deliver(0, ResultCode::ResolutionFinished);
    deliver(100, 5);
    deliver(200, 6);
    tick();

    std::vector<std::string> statusAndStops;
    std::copy_if(window.calls.begin(), window.calls.end(), std::back_inserter(statusAndStops),
                 [](const std::string& event) { return event.starts_with("status:") || event == "StopRun"; });
    EXPECT_EQ(statusAndStops, row.statusAndStops);
    EXPECT_EQ(statistics.sentCount, row.sentAfterFirstTick);
    EXPECT_EQ(series.sampleCount, row.sentAfterFirstTick);

    tick();
    EXPECT_EQ(statistics.sentCount, row.sentAfterSecondTick);
    EXPECT_EQ(window.count("StopRun"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RefreshCycleResolution,
    testing::Values(
        ResolutionCase{"Resolved",
                       RunControl::Resolution{networkOrder({203, 0, 113, 200}), SocketAccess::Datagram},
                       {"status: Pinging 203.0.113.200"},
                       2,
                       2},
        ResolutionCase{"ResolvedIpv6",
                       RunControl::Resolution{
                           IpAddress::fromV6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}),
                           SocketAccess::Datagram},
                       {"status: Pinging 2001:db8::2"},
                       2,
                       2},
        ResolutionCase{"ResolvedWithRawSocket",
                       RunControl::Resolution{networkOrder({10, 255, 0, 9}), SocketAccess::Raw},
                       {"status: Pinging 10.255.0.9"},
                       2,
                       2},
        // The walk goes on after a failed resolution, and what the ended run still delivered is
        // taken by the next tick like any other result.
        ResolutionCase{"NotResolved",
                       RunControl::Resolution{IpAddress{}, SocketAccess::Unknown},
                       {"status: Cannot resolve IP address", "StopRun"},
                       2,
                       3},
        ResolutionCase{"NoPingerAnyMore", std::nullopt, {}, 2, 2},
        // A run refused its socket measured nothing: neither the rest of the batch nor what its
        // worker handed over while stopping is counted.
        ResolutionCase{"NoPermission",
                       RunControl::Resolution{networkOrder({127, 0, 0, 1}), SocketAccess::Denied},
                       {"status: No permission to send ICMP", "StopRun"},
                       0,
                       0},
        ResolutionCase{
            "SocketFailedForAnotherReason",
            RunControl::Resolution{IpAddress::fromV6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                                   SocketAccess::Failed, EADDRNOTAVAIL},
            {"status: IPv6 is switched off on this machine", "StopRun"},
            0,
            0},
        ResolutionCase{"ResolvedThroughTheHelper",
                       RunControl::Resolution{networkOrder({10, 255, 0, 9}), SocketAccess::Helper},
                       {"status: Pinging 10.255.0.9"},
                       2,
                       2}),
    [](const testing::TestParamInfo<ResolutionCase>& info) { return info.param.name; });

TEST_F(RefreshCycleTest, RefusedRunLeavesLabelsAndChartAlone) {
    window.run = RunControl::Resolution{networkOrder({127, 0, 0, 1}), SocketAccess::Denied};
    deliver(0, ResultCode::ResolutionFinished);
    deliver(100, ResultCode::Failed);
    tick();
    EXPECT_THAT(window.calls, ElementsAre("status: No permission to send ICMP", "StopRun"));
}

TEST_F(RefreshCycleTest, LimitReachedInOneTickCountsThatResultAndDropsTheRest) {
    cycle.setRequestLimit(5);
    window.run = RunControl::Resolution{networkOrder({127, 0, 0, 1}), SocketAccess::Datagram};
    for (int i = 0; i < 8; ++i) {
        deliver(i * 100, 10 + i);
    }
    tick();

    EXPECT_EQ(statistics.sentCount, 5);
    ASSERT_EQ(series.sampleCount, 5);
    EXPECT_EQ(series.sampleValues[4], 14.0);
    EXPECT_EQ(statistics.rttMax, 14);
    EXPECT_THAT(window.calls,
                ElementsAre("status: Stopping ...", "StopRun", "status: Stopped", "Sent: 5",
                            "Timeout: 0 (0.00%)", "Min: 10", "Max: 14", "Avg: 12.0", "update:redraw"));

    // What the run delivered after that tick is dropped as well.
    deliver(800, 30);
    deliver(900, 1);
    tick();
    EXPECT_EQ(statistics.sentCount, 5);
    EXPECT_EQ(series.sampleCount, 5);
    EXPECT_EQ(statistics.rttMin, 10);
    EXPECT_EQ(window.count("StopRun"), 0);
}

// A window that also hears of each counted result, as a recording does.
class CountingWindow : public RecordingWindow {
public:
    using RecordingWindow::RecordingWindow;
    void resultsCounted(std::int64_t firstSequence, std::span<const PingResult> results) override {
        std::int32_t sequence = firstSequence;
        for (const PingResult& result : results) {
            calls.push_back("counted " + std::to_string(sequence++) + ": " + std::to_string(result.sendTime) +
                            " ms, " + std::to_string(result.code) + ", " +
                            std::to_string(result.rttMicroseconds) + " us");
        }
    }
};

// Each counted result is told with its place in the run, before a limit it reaches ends the run
// (so a recording has it before the run's end flushes the file); the resolution result and the
// results the limit drops are not told.
TEST(RefreshCycleCounted, EachCountedResultIsToldNumberedBeforeTheLimitEndsTheRun) {
    ResultHandOff handOff;
    SampleSeries series;
    Statistics statistics;
    CountingWindow window(handOff);
    RefreshCycle cycle(handOff, series, statistics, window, window);
    cycle.setRequestLimit(3);
    window.run = RunControl::Resolution{networkOrder({127, 0, 0, 1}), SocketAccess::Datagram};
    handOff.OnPingResult(0, ResultCode::ResolutionFinished, -1);
    handOff.OnPingResult(0, 5, 4600);
    handOff.OnPingResult(100, ResultCode::TimedOut, -1);
    cycle.OnTimer();
    handOff.OnPingResult(200, ResultCode::Failed, -1);
    handOff.OnPingResult(300, 8, 8000);
    cycle.OnTimer();

    std::vector<std::string> counted;
    std::copy_if(window.calls.begin(), window.calls.end(), std::back_inserter(counted),
                 [](const std::string& event) { return event.starts_with("counted") || event == "StopRun"; });
    EXPECT_THAT(counted, ElementsAre("counted 1: 0 ms, 5, 4600 us", "counted 2: 100 ms, -1, -1 us",
                                     "counted 3: 200 ms, -2, -1 us", "StopRun"));
}

TEST_F(RefreshCycleTest, LimitCountsAcrossTicks) {
    cycle.setRequestLimit(3);
    deliver(0, 1);
    deliver(100, 1);
    tick();
    EXPECT_EQ(window.count("StopRun"), 0);
    deliver(200, ResultCode::TimedOut);
    deliver(300, 1);
    tick();
    EXPECT_EQ(window.count("StopRun"), 1);
    EXPECT_EQ(statistics.sentCount, 3);
    EXPECT_EQ(statistics.timeoutCount, 1);
}

TEST_F(RefreshCycleTest, NoLimitNeverEndsTheRun) {
    for (int i = 0; i < 300; ++i) {
        deliver(i * 10, 3);
    }
    tick();
    EXPECT_EQ(window.count("StopRun"), 0);
    EXPECT_EQ(statistics.sentCount, 300);
}

struct CompactionCase {
    const char* name;
    int held;
    int taken;
    int firstKeptIndex; // index, before the tick, of the oldest sample still held after it
    int countAfter;
    friend void PrintTo(const CompactionCase& row, std::ostream* out) { *out << row.name; }
};

class RefreshCycleCompaction : public testing::WithParamInterface<CompactionCase>, public RefreshCycleTest {};

TEST_P(RefreshCycleCompaction, KeepsTheNewestSamplesThenAppends) {
    const CompactionCase& row = GetParam();
    hold(row.held, 0.01);
    // The fine values the chart plots move with the others.
    cycle.setDisplay(RoundTripDisplay::Fractions);
    for (int j = 0; j < row.taken; ++j) {
        deliver((row.held + j) * 10, 1000 + j);
    }
    tick();

    ASSERT_EQ(series.sampleCount, row.countAfter);
    const int keptOld = row.held - row.firstKeptIndex;
    EXPECT_EQ(series.sampleValues[0], row.firstKeptIndex);
    EXPECT_EQ(series.sampleTimes[0], row.firstKeptIndex * 0.01);
    EXPECT_EQ(series.sampleValues[keptOld - 1], row.held - 1);
    EXPECT_EQ(series.sampleValues[keptOld], 1000);
    EXPECT_EQ(series.sampleValues[row.countAfter - 1], 1000 + row.taken - 1);
    for (const int index : {0, keptOld - 1, keptOld, row.countAfter - 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(series.sampleMicroseconds[index], series.sampleValues[index] * 1000);
        EXPECT_DOUBLE_EQ(series.fineView().sampleValues[index], series.sampleValues[index]);
    }
    // The x range keeps the whole run, from its first sample at 0, when compaction lets it go.
    EXPECT_EQ(viewport.fullRangeMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(viewport.fullRangeMaximum(), series.sampleTimes[row.countAfter - 1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefreshCycleCompaction,
                         testing::Values(CompactionCase{"Held49995Taken10", 49995, 10, 49995 - 47499, 47509},
                                         CompactionCase{"Held49989Taken10", 49989, 10, 0, 49999},
                                         CompactionCase{"Held45000Taken5001", 45000, 5001, 1, 50000}),
                         [](const testing::TestParamInfo<CompactionCase>& info) { return info.param.name; });

// A series of a smaller capacity (a path's hop) compacts at its own: fed live in ticks, or from a
// recording, past three times its capacity, it never holds more than its capacity, keeps at least
// its compacted count once it has compacted, and always holds the newest results, in order.
class SeriesOfACapacity : public testing::TestWithParam<int> {
protected:
    // The held samples are results first .. first + sampleCount - 1, numbered by their value.
    void expectNewestHeld(std::int64_t fed) {
        ASSERT_GT(series.sampleCount, 0);
        ASSERT_LE(series.sampleCount, capacity);
        for (int index = 0; index < series.sampleCount; ++index) {
            const std::int64_t expected = fed - series.sampleCount + index;
            ASSERT_EQ(series.sampleValues[index], static_cast<double>(expected % 1000)) << "index " << index;
            ASSERT_DOUBLE_EQ(series.sampleTimes[index], static_cast<double>(expected)) << "index " << index;
            ASSERT_EQ(series.sampleMicroseconds[index], (expected % 1000) * 1000) << "index " << index;
        }
    }
    static PingResult result(std::int64_t index) {
        const auto milliseconds = static_cast<std::int32_t>(index % 1000);
        return PingResult{index * 1000, milliseconds, milliseconds * 1000};
    }

    const int capacity = GetParam();
    ResultHandOff handOff;
    SampleSeries series{capacity};
    Statistics statistics;
    RecordingWindow window{handOff};
    RefreshCycle cycle{handOff, series, statistics, window, window};
};

TEST_P(SeriesOfACapacity, LiveTicksCompactAtItsCapacityAndKeepTheNewest) {
    ASSERT_EQ(series.capacity(), capacity);
    const std::int64_t total = 3 * std::int64_t{capacity} + 5;
    bool compacted = false;
    std::int64_t fed = 0;
    while (fed < total) {
        // Ticks of 1 to 7 results, as a hop's pinger delivers them.
        const std::int64_t batch = std::min<std::int64_t>(1 + fed % 7, total - fed);
        for (std::int64_t index = fed; index < fed + batch; ++index) {
            handOff.OnPingResult(result(index));
        }
        const int before = series.sampleCount;
        cycle.OnTimer();
        fed += batch;
        compacted = compacted || series.sampleCount < before + batch;
        if (compacted) {
            ASSERT_GE(series.sampleCount, series.compactedCount()) << "after " << fed << " results";
        }
        ASSERT_NO_FATAL_FAILURE(expectNewestHeld(fed));
    }
    EXPECT_TRUE(compacted);
    EXPECT_EQ(statistics.sentCount, total);
}

TEST_P(SeriesOfACapacity, ARecordingCompactsAtItsCapacityAndKeepsTheNewest) {
    const std::int64_t total = 3 * std::int64_t{capacity} + 5;
    std::vector<RecordedResult> recorded;
    for (std::int64_t index = 0; index < total; ++index) {
        const PingResult one = result(index);
        recorded.push_back({one.sendTime, one.code, one.rttMicroseconds});
    }
    cycle.countRecorded(recorded);
    EXPECT_GE(series.sampleCount, series.compactedCount());
    expectNewestHeld(total);
}

// A hop's smallest, a hop's at 0.2 s beside a host at 100 ms, and two small ones whose compacted
// count is most of them.
INSTANTIATE_TEST_SUITE_P(Capacities, SeriesOfACapacity, testing::Values(20, 101, 5000, 25000));

// Room is made for every result taken, the resolution result and those the limit drops included:
// 49995 held and five taken (one resolution, three counted, one dropped) reach the capacity.
TEST_F(RefreshCycleTest, CompactionCountsResultsThatAreNotPlotted) {
    hold(49995, 0.01);
    cycle.setRequestLimit(3);
    window.run = RunControl::Resolution{networkOrder({127, 0, 0, 1}), SocketAccess::Datagram};
    deliver(0, ResultCode::ResolutionFinished);
    for (int j = 0; j < 4; ++j) {
        deliver(500000 + j * 10, 1000 + j);
    }
    tick();

    EXPECT_EQ(statistics.sentCount, 3);
    ASSERT_EQ(series.sampleCount, 47499 + 3);
    EXPECT_EQ(series.sampleValues[0], 49995 - 47499);
    EXPECT_EQ(series.sampleValues[47499 + 2], 1002);
}

TEST_F(RefreshCycleTest, FirstMinuteSpansSixtySecondsThenFollowsTheNewestSample) {
    replyEvery100ms(0, 30000);
    EXPECT_EQ(viewport.fullRangeMinimum(), 0.0);
    EXPECT_EQ(viewport.fullRangeMaximum(), 60.0);
    EXPECT_DOUBLE_EQ(viewport.zoomInWidthLimit(), 10.0 / 60.0);
    // Every tick with results redraws while the data cover less than a minute.
    EXPECT_EQ(window.calls.back(), "update:redraw");

    replyEvery100ms(30100, 60000);
    deliver(60050, 20);
    tick();
    EXPECT_EQ(viewport.fullRangeMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(viewport.fullRangeMaximum(), 60.05);
    EXPECT_NEAR(visibleLeftValue(), 0.05, 1e-9);
    EXPECT_NEAR(visibleRightValue(), 60.05, 1e-9);
    EXPECT_EQ(window.calls.back(), "update:redraw");
}

// A new run shows its data from its first tick, whatever the run before left in view: the view
// keeps its span in seconds where the new range allows and starts with the new data, then
// follows them. (Fitting the old view into the new range showed, say, 00:36 to 01:00 while the
// new data sat at 0 to 9 s.)
TEST_F(RefreshCycleTest, NewRunShowsItsDataFromTheFirstTick) {
    struct StartCase {
        const char* name;
        int previousRunMilliseconds;         // 0: no run before
        double viewLeftSeconds, viewSeconds; // the view the user left; a negative left: following
        double expectedSeconds;
    };
    const StartCase cases[] = {
        {"FirstRun", 0, 0, 0, 60},
        {"AfterARunLongerThanAMinute", 90000, -1, 0, 60},
        {"AfterZoomingToTwentySeconds", 90000, 50, 20, 20},
        {"AfterScrollingBack", 120000, 10, 30, 30},
    };
    for (const StartCase& row : cases) {
        SCOPED_TRACE(row.name);
        viewport = ViewPortManager();
        cycle.ResetStatistics();
        if (row.previousRunMilliseconds > 0) {
            replyEvery100ms(0, row.previousRunMilliseconds);
            if (row.viewLeftSeconds >= 0) {
                const double span = viewport.fullRangeMaximum() - viewport.fullRangeMinimum();
                viewport.setViewportWidth(row.viewSeconds / span);
                viewport.setViewportLeft(row.viewLeftSeconds / span);
            }
            cycle.ResetStatistics();
        }

        replyEvery100ms(0, 900);
        EXPECT_NEAR(visibleLeftValue(), 0.0, 1e-9);
        EXPECT_NEAR(visibleRightValue(), row.expectedSeconds, 1e-9);
        EXPECT_EQ(window.calls.back(), "update:redraw");

        // From there the view follows the data as in any run.
        replyEvery100ms(1000, 25000);
        EXPECT_NEAR(visibleRightValue(), std::max(25.0, row.expectedSeconds), 1e-9);
        EXPECT_NEAR(visibleRightValue() - visibleLeftValue(), row.expectedSeconds, 1e-9);
    }
}

TEST_F(RefreshCycleTest, OldestSampleWithinSixHundredMillisecondsCountsAsZero) {
    for (const auto& [oldestMilliseconds, rangeMinimum] :
         {std::pair{400, 0.0}, std::pair{600, 0.6}, std::pair{700, 0.7}}) {
        SCOPED_TRACE(oldestMilliseconds);
        series.sampleCount = 0;
        deliver(oldestMilliseconds, 5);
        tick();
        EXPECT_DOUBLE_EQ(viewport.fullRangeMinimum(), rangeMinimum);
        EXPECT_DOUBLE_EQ(viewport.fullRangeMaximum(), rangeMinimum + 60.0);
    }
}

struct FollowCase {
    const char* name;
    double rightEdgeBeforeNewest; // seconds between the view's right edge and the newest sample
    bool follows;
    friend void PrintTo(const FollowCase& row, std::ostream* out) { *out << row.name; }
};

class RefreshCycleFollow : public testing::WithParamInterface<FollowCase>, public RefreshCycleTest {};

// Two minutes of data, a 30-second view; the user has put its right edge near the newest sample
// or scrolled back.
TEST_P(RefreshCycleFollow, ViewFollowsOnlyWhenItShowsTheNewestSample) {
    const FollowCase& row = GetParam();
    hold(1200, 0.1);
    const double newest = series.sampleTimes[1199];
    // As the tick that brought them told the chart.
    window.follower.samplesAdded(0.0, newest, true);
    viewport.updateFullRange(0.0, newest);
    viewport.setViewportWidth(30.0 / newest);
    viewport.setViewportLeft((newest - row.rightEdgeBeforeNewest) / newest - viewport.viewportWidth());
    const double rightBefore = visibleRightValue();

    deliver(120500, 20);
    tick();

    EXPECT_DOUBLE_EQ(viewport.fullRangeMaximum(), 120.5);
    EXPECT_NEAR(visibleRightValue() - visibleLeftValue(), 30.0, 1e-9);
    EXPECT_DOUBLE_EQ(viewport.zoomInWidthLimit(), 10.0 / 120.5);
    if (row.follows) {
        EXPECT_NEAR(visibleRightValue(), 120.5, 1e-9);
        EXPECT_EQ(window.calls.back(), "update:redraw");
    } else {
        EXPECT_NEAR(visibleRightValue(), rightBefore, 1e-9);
        EXPECT_EQ(window.calls.back(), "update");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefreshCycleFollow,
                         testing::Values(FollowCase{"RightEdgeAtNewest", 0.0, true},
                                         FollowCase{"HalfAMillisecondBefore", 0.0005, true},
                                         FollowCase{"TwoMillisecondsBefore", 0.002, false},
                                         FollowCase{"ScrolledBackThirtySeconds", 30.0, false}),
                         [](const testing::TestParamInfo<FollowCase>& info) { return info.param.name; });

TEST_F(RefreshCycleTest, ResetEmptiesCountersSeriesAndLabels) {
    deliver(0, 12);
    tick();
    window.calls.clear();
    cycle.ResetStatistics();
    EXPECT_EQ(statistics.sentCount, 0);
    EXPECT_EQ(statistics.rttMin, Statistics::NoMinimum);
    EXPECT_EQ(series.sampleCount, 0);
    EXPECT_THAT(window.calls, ElementsAre("status:", "Sent:", "Timeout:", "Min:", "Max:", "Avg:"));
}

} // namespace
