// Whole runs through the window side: the hand-off, the counts, the last minute's loss, the chart's
// range and the recording. The pinger runs on a scripted transport that parks after the
// resolution; the test then feeds results as the worker would, as fast or as far apart as it likes.
#include "chart/core/ChartSeries.h"
#include "chart/core/ViewPortManager.h"
#include "engine/NetworkInterface.h"
#include "measure/EventText.h"
#include "measure/HostPort.h"
#include "measure/PingRun.h"
#include "measure/RecordingReader.h"
#include "measure/ResultCsv.h"
#include "measure/RunWindow.h"
#include "tests/engine/ScriptedTransport.h"
#include "tests/support/FakeRunWindow.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using Milliseconds = std::int64_t;
constexpr Milliseconds Wrap = Milliseconds{1} << 31;
constexpr Milliseconds Day = Milliseconds{24} * 3600 * 1000;

std::vector<std::vector<std::string>> readCsv(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, ',')) {
            fields.push_back(field);
        }
        rows.push_back(fields);
    }
    return rows;
}

class PingRunScripted : public testing::Test {
protected:
    void TearDown() override {
        std::filesystem::remove(recordingPath);
        std::filesystem::remove(movedPath);
    }

    // Starts a run on 127.0.0.1 whose worker sends one request at 0 that is never answered and
    // parks: the run's own results are only the resolution.
    void startParkedRun() {
        script.plan = [](int) { return PlannedOutcome{PlannedOutcome::Kind::NoReply, 0}; };
        script.horizon = 1;
        run.start("127.0.0.1");
        ASSERT_TRUE(script.WaitUntilParked());
    }

    // Results every 100 ms from `from` (inclusive) to `to` (exclusive), all replies or all lost.
    void feed(Milliseconds from, Milliseconds to, bool replies) {
        for (Milliseconds send = from; send < to; send += 100) {
            run.OnPingResult(PingResult{send, replies ? 10 : ResultCode::TimedOut, replies ? 10000 : -1});
            fed.push_back(send);
        }
        run.OnTimer();
    }
    double lossPercent() const { return run.statistics().roundTrips.recentLoss().lossPercent(); }
    // What the window's chart plots of the run for a view.
    SeriesView chartSeries(double start, double end, int pixels) {
        return points.chartSeries(run.displayedSeries(), &run.bucketHistory(), true, start, end, pixels);
    }

    FakeClock clock;
    ScriptedTransport script{clock};
    FakeRunWindow window;
    ViewPortManager& viewport = window.viewport;
    PingRun run{window, [this](const ProbeOptions& options) {
                    return std::make_unique<CPinger>(
                        [this] { return std::make_unique<ScriptedTransportHandle>(script); }, clock, options);
                }};
    ChartSeries points;
    std::vector<Milliseconds> fed;
    std::filesystem::path recordingPath = std::filesystem::temp_directory_path() /
                                          ("vardelo-scripted-run-" + std::to_string(getpid()) + ".csv");
    std::filesystem::path movedPath = recordingPath.string() + ".moved";
};

TEST_F(PingRunScripted, CountsLossChartAndRecordingStayRightPastTwoToTheThirtyFirstAndToThirtyOneDays) {
    ASSERT_TRUE(run.setRecordFile(recordingPath.string()));
    ASSERT_NO_FATAL_FAILURE(startParkedRun());
    const auto startedAt = std::chrono::system_clock::now();

    feed(0, 1000, true);
    EXPECT_EQ(window.lastStatus, " Pinging 127.0.0.1");
    // The minute before the wrap all replies, the minute after it all lost: the loss figure moves
    // from 0 to 100 % as the send times pass 2^31 ms.
    feed(Wrap - 60000, Wrap, true);
    EXPECT_EQ(lossPercent(), 0.0);
    feed(Wrap, Wrap + 30000, false);
    EXPECT_NEAR(lossPercent(), 50.0, 0.5);
    feed(Wrap + 30000, Wrap + 60000, false);
    EXPECT_EQ(lossPercent(), 100.0);
    // A week later, replies again.
    feed(31 * Day, 31 * Day + 60000, true);
    EXPECT_EQ(lossPercent(), 0.0);

    const auto sentCount = static_cast<std::int64_t>(fed.size());
    EXPECT_EQ(run.statistics().sentCount, sentCount);
    EXPECT_EQ(run.statistics().timeoutCount, 600);
    EXPECT_EQ(window.label(StatisticsLabel::Sent), " " + std::to_string(sentCount));
    // The chart's range ends at the newest send and begins at the run's first.
    const SampleSeries& series = run.series();
    ASSERT_EQ(series.sampleCount, sentCount);
    EXPECT_DOUBLE_EQ(series.sampleTimes[series.sampleCount - 1], (31 * Day + 59900) / 1000.0);
    EXPECT_TRUE(std::is_sorted(series.sampleTimes.begin(), series.sampleTimes.begin() + series.sampleCount));
    EXPECT_DOUBLE_EQ(viewport.fullRangeMaximum(), (31 * Day + 59900) / 1000.0);
    EXPECT_DOUBLE_EQ(viewport.fullRangeMinimum(), 0.0);

    const std::vector<ResultRow> held = run.heldRows();
    ASSERT_FALSE(held.empty());
    ASSERT_TRUE(held.front().sentUtc.has_value());
    const ResultRow::UtcTime timeZero = *held.front().sentUtc;
    EXPECT_LT(std::chrono::abs(startedAt - timeZero), std::chrono::seconds(60)) << "time 0 is not now";

    run.stop();
    ASSERT_TRUE(run.setRecordFile({})); // closes the recording
    const auto rows = readCsv(recordingPath);
    ASSERT_EQ(rows.size(), fed.size() + 1);
    for (std::size_t index = 0; index < fed.size(); ++index) {
        const std::vector<std::string>& row = rows[index + 1];
        ASSERT_EQ(row.size(), 7U) << index;
        if (row[2] != std::to_string(fed[index]) || row[5] != "127.0.0.1" || row[6] != "127.0.0.1" ||
            row[1] != ResultCsv::formatUtc(timeZero + std::chrono::milliseconds(fed[index]))) {
            ADD_FAILURE() << "row " << index + 1 << " " << row[1] << " " << row[2] << " for a send at "
                          << fed[index] << " ms";
            break;
        }
    }
}

// A run longer than the series holds: the chart's range still begins at the run's first send, and
// a view of the start shows what happened there from the run's history: the spike at its height,
// the lost minute as lost, the quiet time at its round trip.
TEST_F(PingRunScripted, TheChartReachesBackToTheRunsStartAfterTheSeriesLetsItGo) {
    ASSERT_NO_FATAL_FAILURE(startParkedRun());
    constexpr Milliseconds Minute = 60000;
    constexpr Milliseconds Spike = 300000;
    const auto lost = [](Milliseconds send) { return send >= 10 * Minute && send < 11 * Minute; };
    for (Milliseconds minute = 0; minute < 100; ++minute) {
        for (Milliseconds send = minute * Minute; send < (minute + 1) * Minute; send += 100) {
            const std::int32_t code = lost(send) ? ResultCode::TimedOut : send == Spike ? 250 : 10;
            run.OnPingResult(PingResult{send, code, code >= 0 ? code * 1000 : -1});
        }
        run.OnTimer();
    }
    const SampleSeries& series = run.series();
    const double oldestHeld = series.sampleTimes[0];
    ASSERT_GT(oldestHeld, 11 * Minute / 1000.0) << "the series should have let the lost minute go";
    EXPECT_DOUBLE_EQ(viewport.fullRangeMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(viewport.fullRangeMaximum(), (100 * Minute - 100) / 1000.0);

    // The first 20 minutes at a second a column: buckets of 1.6 s stand for all of it, the part
    // the series still holds too.
    const SeriesView chart = chartSeries(0, 1200, 1200);
    EXPECT_TRUE(std::is_sorted(chart.sampleTimes, chart.sampleTimes + chart.sampleCount));
    ASSERT_NE(chart.lostShares, nullptr);
    EXPECT_LE(chart.sampleCount, 3 * (1200 / 1.6 + 2));
    EXPECT_GT(chart.sampleTimes[chart.sampleCount - 1], 1200);
    EXPECT_LT(chart.sampleTimes[chart.sampleCount - 1], 1200 + 1.6);
    double highestNearSpike = 0;
    int lostPoints = 0;
    for (int index = 0; index < chart.sampleCount; ++index) {
        const double time = chart.sampleTimes[index];
        const double value = chart.sampleValues[index];
        const double lostShare = chart.lostShares[index];
        SCOPED_TRACE("point at " + std::to_string(time) + " s");
        // Within a bucket the points stand at fixed places, so the bucket across the minute's
        // end, which holds both, is left out.
        if (time >= 10 * 60 && time < 11 * 60 - 2) {
            EXPECT_EQ(value, SeriesView::NoValue);
            EXPECT_EQ(lostShare, 1.0);
            ++lostPoints;
        } else if (time >= 11 * 60 - 2 && time < 11 * 60 + 2) {
            continue;
        } else if (time >= Spike / 1000.0 - 2 && time < Spike / 1000.0 + 2) {
            highestNearSpike = std::max(highestNearSpike, value);
        } else {
            EXPECT_EQ(value, 10.0);
            EXPECT_EQ(lostShare, 0.0);
        }
    }
    EXPECT_EQ(highestNearSpike, 250.0);
    EXPECT_GT(lostPoints, 0);
    // The cursor and the screen reader read what was drawn.
    EXPECT_EQ(points.chartedSeries(run.displayedSeries()).sampleTimes, chart.sampleTimes);
    EXPECT_EQ(points.chartedSeries(run.displayedSeries()).lostShares, chart.lostShares);

    // The whole run: the buckets, then the samples of the bucket still filling, as they are.
    const SeriesView whole = chartSeries(0, 6000, 1200);
    EXPECT_LE(whole.sampleCount, 3 * (6000 / 6.4 + 2) + 64);
    const double* firstSample = std::find(whole.sampleTimes, whole.sampleTimes + whole.sampleCount,
                                          series.sampleTimes[series.sampleCount - 1]);
    ASSERT_NE(firstSample, whole.sampleTimes + whole.sampleCount) << "the newest sample is plotted";
    EXPECT_EQ(whole.sampleValues[firstSample - whole.sampleTimes], 10.0);

    // Finer than the history's finest buckets about the series' oldest sample: the buckets before
    // it as summaries of their stretch, not as points that would pass for samples, then every
    // sample, up to the first after the view.
    const SeriesView fine = chartSeries(oldestHeld - 30, oldestHeld + 30, 1200);
    const double* seam = std::lower_bound(fine.sampleTimes, fine.sampleTimes + fine.sampleCount, oldestHeld);
    const auto fromSeries = fine.sampleTimes + fine.sampleCount - seam;
    EXPECT_EQ(fromSeries, 30 * 10 + 1 + 1);
    EXPECT_TRUE(std::equal(seam, fine.sampleTimes + fine.sampleCount, series.sampleTimes.begin()));
    EXPECT_EQ(seam, fine.sampleTimes);
    ASSERT_GE(fine.summaryCount, 30 * 10 - 1);
    for (int index = 0; index < fine.summaryCount; ++index) {
        const ColumnSummary& summary = fine.summaries[index];
        SCOPED_TRACE("summary at " + std::to_string(summary.start) + " s");
        EXPECT_NEAR(summary.end - summary.start, 0.1, 1e-9);
        EXPECT_LE(summary.start, oldestHeld);
        EXPECT_EQ(summary.count, 1U);
        if (summary.replies() > 0) {
            EXPECT_EQ(summary.lowest, 10.0);
            EXPECT_EQ(summary.p50, 10.0);
        }
    }
    // A view within the series plots the series alone.
    EXPECT_EQ(chartSeries(oldestHeld, oldestHeld + 60, 1200).sampleTimes, series.sampleTimes.data());
    run.stop();
}

// At 200 ms the series holds 2.8 hours and the history's finest level 1.8: once the series lets
// the start go, the view of the run's first minute comes from the coarser levels, which still
// hold it.
TEST_F(PingRunScripted, AtTwoHundredMillisecondsTheStartOfALongRunStaysOnTheChart) {
    ASSERT_NO_FATAL_FAILURE(startParkedRun());
    constexpr Milliseconds Minute = 60000;
    for (Milliseconds minute = 0; minute < 180; ++minute) {
        for (Milliseconds send = minute * Minute; send < (minute + 1) * Minute; send += 200) {
            const std::int32_t code = minute == 0 ? 30 : 10;
            run.OnPingResult(PingResult{send, code, code * 1000});
        }
        run.OnTimer();
    }
    const double oldestHeld = run.series().sampleTimes[0];
    ASSERT_GT(oldestHeld, 60.0) << "the series should have let the first minute go";
    // Columns of 0.3 s get buckets of 0.4 s as points; columns of 0.1 s get buckets of 0.2 s, two
    // columns wide, as summaries of their stretch.
    const SeriesView points = chartSeries(0, 60, 200);
    ASSERT_GT(points.sampleCount, 0) << "the run's first minute is empty";
    EXPECT_LT(points.sampleTimes[0], 1.0);
    for (int index = 0; index < points.sampleCount && points.sampleTimes[index] < 59; ++index) {
        EXPECT_EQ(points.sampleValues[index], 30.0) << "at " << points.sampleTimes[index] << " s";
    }
    const SeriesView summaries = chartSeries(0, 60, 600);
    ASSERT_GT(summaries.summaryCount, 0) << "the run's first minute is empty";
    EXPECT_DOUBLE_EQ(summaries.summaries[0].start, 0.0);
    EXPECT_EQ(summaries.summaries[0].highest, 30.0);
    run.stop();
}

// A recording whose file is deleted or moved away while the run goes on would be written where
// nobody can read it: the next write fails it, and the status line says so, as for a full disk.
enum class Gone { Deleted, MovedAway };

void PrintTo(Gone gone, std::ostream* out) {
    *out << (gone == Gone::Deleted ? "Deleted" : "MovedAway");
}

class PingRunRecordingGone : public testing::WithParamInterface<Gone>, public PingRunScripted {};

TEST_P(PingRunRecordingGone, IsReportedAsAFailedWriteAndTheRunGoesOn) {
    ASSERT_TRUE(run.setRecordFile(recordingPath.string()));
    ASSERT_NO_FATAL_FAILURE(startParkedRun());
    feed(0, 1000, true);
    if (GetParam() == Gone::Deleted) {
        std::filesystem::remove(recordingPath);
    } else {
        std::filesystem::rename(recordingPath, movedPath);
    }
    // The writer notices at its next write, within its flush period.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Milliseconds send = 1000;
    while (window.lastStatus == " Pinging 127.0.0.1" && std::chrono::steady_clock::now() < giveUpAt) {
        feed(send, send + 100, true);
        send += 100;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(window.lastStatus, " Cannot write " + recordingPath.string());
    EXPECT_TRUE(run.exists()) << "the run goes on without its recording";
    EXPECT_TRUE(run.recordFile().empty());
    run.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, PingRunRecordingGone, testing::Values(Gone::Deleted, Gone::MovedAway),
                         [](const auto& info) {
                             return std::string(info.param == Gone::Deleted ? "Deleted" : "MovedAway");
                         });

// A recording opened for review is counted as the run counted it: the same figures, the same
// percentiles, the same series and history, and so the same chart of any view. The run is longer
// than the series holds, so that the chart's older part comes from the history.
TEST_F(PingRunScripted, AReviewedRecordingShowsWhatTheRunShowed) {
    const EventDetector::Thresholds slowAbove100ms{100'000, std::nullopt};
    run.setEventThresholds(slowAbove100ms);
    ASSERT_TRUE(run.setRecordFile(recordingPath.string()));
    ASSERT_NO_FATAL_FAILURE(startParkedRun());
    constexpr Milliseconds Results = 70000;
    // Two seconds lost, then two seconds of slow replies: an outage and a slow spell.
    const auto lost = [](Milliseconds index) { return index >= 20000 && index < 20200; };
    const auto slow = [](Milliseconds index) { return index >= 40000 && index < 40200; };
    for (Milliseconds batch = 0; batch < Results; batch += 5000) {
        for (Milliseconds index = batch; index < batch + 5000; ++index) {
            const Milliseconds send = 10 * index;
            if (lost(index)) {
                run.OnPingResult({send, ResultCode::TimedOut, -1});
            } else if (slow(index)) {
                const auto microseconds = static_cast<std::int32_t>(150'000 + index % 1000);
                run.OnPingResult({send, (microseconds + 500) / 1000, microseconds});
            } else if (index % 97 == 13) {
                run.OnPingResult({send, ResultCode::TimedOut, -1});
            } else if (index % 211 == 5) {
                run.OnPingResult({send, ResultCode::Failed, -1});
            } else {
                // Round trips that wander, with fractions that round either way.
                const auto microseconds = static_cast<std::int32_t>(300 + (index * 7919) % 40000);
                run.OnPingResult({send, (microseconds + 500) / 1000, microseconds});
            }
        }
        run.OnTimer();
    }
    run.stop();
    ASSERT_TRUE(run.setRecordFile({})); // closes the recording

    std::ifstream file(recordingPath, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Recording recording;
    ASSERT_EQ(RecordingReader::readAll(text, recording), std::nullopt);
    ASSERT_EQ(recording.results.size(), static_cast<std::size_t>(Results));
    EXPECT_EQ(recording.host, "127.0.0.1");
    EXPECT_EQ(recording.address, "127.0.0.1");

    FakeRunWindow reviewWindow;
    const ViewPortManager& reviewViewport = reviewWindow.viewport;
    PingRun review(reviewWindow);
    review.setEventThresholds(slowAbove100ms);
    review.review(recording, "day.csv");
    EXPECT_EQ(reviewWindow.lastStatus, " Reviewing day.csv");
    EXPECT_EQ(reviewWindow.label(StatisticsLabel::Sent), window.label(StatisticsLabel::Sent));

    const Statistics& live = run.statistics();
    const Statistics& reviewed = review.statistics();
    EXPECT_EQ(reviewed.sentCount, live.sentCount);
    EXPECT_EQ(reviewed.timeoutCount, live.timeoutCount);
    EXPECT_EQ(reviewed.rttSum, live.rttSum);
    EXPECT_EQ(reviewed.rttMin, live.rttMin);
    EXPECT_EQ(reviewed.rttMax, live.rttMax);
    EXPECT_EQ(review.statisticsReport(), run.statisticsReport()) << "percentiles, deviation, jitter";
    EXPECT_EQ(review.runTimeZeroUtc().has_value(), true);

    // The same events, found in the file as the run found them.
    const std::deque<RunEvent>& liveEvents = run.events().events();
    const std::deque<RunEvent>& reviewedEvents = review.events().events();
    ASSERT_EQ(liveEvents.size(), 2U);
    EXPECT_EQ(liveEvents[0].kind, RunEvent::Kind::Outage);
    EXPECT_EQ(liveEvents[0].startTime, 200'000);
    EXPECT_EQ(liveEvents[1].kind, RunEvent::Kind::Slow);
    EXPECT_EQ(liveEvents[1].startTime, 400'000);
    ASSERT_EQ(reviewedEvents.size(), liveEvents.size());
    for (std::size_t index = 0; index < liveEvents.size(); ++index) {
        SCOPED_TRACE("event " + std::to_string(index));
        const RunEvent& liveEvent = liveEvents[index];
        const RunEvent& reviewedEvent = reviewedEvents[index];
        EXPECT_EQ(reviewedEvent.kind, liveEvent.kind);
        EXPECT_EQ(reviewedEvent.startTime, liveEvent.startTime);
        EXPECT_EQ(reviewedEvent.endTime, liveEvent.endTime);
        EXPECT_EQ(reviewedEvent.lost, liveEvent.lost);
        EXPECT_EQ(reviewedEvent.worstRttMicroseconds, liveEvent.worstRttMicroseconds);
        EXPECT_EQ(EventText::causeText(reviewedEvent), EventText::causeText(liveEvent));
    }

    EXPECT_DOUBLE_EQ(reviewViewport.fullRangeMinimum(), viewport.fullRangeMinimum());
    EXPECT_DOUBLE_EQ(reviewViewport.fullRangeMaximum(), viewport.fullRangeMaximum());
    // The whole run, a stretch only the history holds, and the newest seconds.
    for (const auto& [start, end, pixels] :
         {std::tuple{0.0, 700.0, 1000}, std::tuple{12.5, 80.0, 640}, std::tuple{690.0, 700.0, 800}}) {
        SCOPED_TRACE(std::to_string(start) + " to " + std::to_string(end));
        const SeriesView shown = chartSeries(start, end, pixels);
        const std::vector<double> liveTimes(shown.sampleTimes, shown.sampleTimes + shown.sampleCount);
        const std::vector<double> liveValues(shown.sampleValues, shown.sampleValues + shown.sampleCount);
        ChartSeries reviewChart;
        const SeriesView again = reviewChart.chartSeries(review.displayedSeries(), &review.bucketHistory(),
                                                         true, start, end, pixels);
        EXPECT_EQ(std::vector<double>(again.sampleTimes, again.sampleTimes + again.sampleCount), liveTimes);
        const std::vector<double> reviewValues(again.sampleValues, again.sampleValues + again.sampleCount);
        ASSERT_EQ(reviewValues.size(), liveValues.size());
        for (std::size_t index = 0; index < liveValues.size(); ++index) {
            // Lost requests are NaN on both sides.
            if (!(std::isnan(liveValues[index]) && std::isnan(reviewValues[index])) &&
                liveValues[index] != reviewValues[index]) {
                ADD_FAILURE() << "point " << index << ": " << reviewValues[index] << " for "
                              << liveValues[index];
                break;
            }
        }
    }

    // Start gives way to a live run: the review is gone.
    review.start("");
    EXPECT_EQ(review.statistics().sentCount, 0);
    EXPECT_TRUE(review.reviewedFile().empty());
}

// A review shows the file's events as the run found them, and tells them to nobody: they happened
// long ago, so no notification and no event program. An outage the file ends in ends at its last
// row, as a stop ends it, and so does one the review of an earlier file left open.
TEST(PingRunReview, ShowsTheFileEventsEndedAtItsLastRowAndTellsNone) {
    Recording recording;
    recording.host = "gw";
    recording.address = "192.0.2.1";
    // Replies, an outage that a reply ends, replies, and an outage still going at the last row.
    for (Milliseconds index = 0; index < 120; ++index) {
        const Milliseconds send = 100 * index;
        const bool lost = (index >= 20 && index < 40) || index >= 100;
        recording.results.push_back(lost ? RecordedResult{send, ResultCode::TimedOut, -1}
                                         : RecordedResult{send, 1, 800});
    }
    FakeRunWindow window;
    PingRun review(window);
    std::vector<EventReport> told;
    review.addEventListener([&told](const EventReport& report) { told.push_back(report); });
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("review " + std::to_string(pass + 1));
        review.review(recording, "day.csv");
        const std::deque<RunEvent>& events = review.events().events();
        ASSERT_EQ(events.size(), 2U);
        EXPECT_EQ(events[0].startTime, 2000);
        EXPECT_EQ(events[0].endTime, 4000);
        EXPECT_FALSE(events[0].endedByStop);
        EXPECT_EQ(events[1].startTime, 10000);
        EXPECT_EQ(events[1].endTime, 11900) << "the file's last row";
        EXPECT_TRUE(events[1].endedByStop);
        EXPECT_EQ(events[1].lost, 20);
        // Ticks after it count nothing and start or end nothing.
        review.OnTimer();
        EXPECT_EQ(review.events().events().size(), 2U);
    }
    EXPECT_TRUE(told.empty()) << told.size() << " events told";
}

// A hop holds about the host's span at its own rate, never fewer than the floor nor more than a
// host holds.
TEST(PingRunReview, AHopsCapacityCoversTheHostsSpanWithinTheFloorAndAHostsCapacity) {
    struct Case {
        std::int32_t hopInterval;
        std::int32_t hostInterval;
        int capacity;
    };
    for (const Case& row :
         {Case{1000, 100, 5000}, Case{200, 100, 25000}, Case{500, 100, 10000}, Case{1000, 10, 5000},
          Case{60000, 5000, 5000}, Case{200, 1000, 50000}, Case{1000, 1000, 50000}}) {
        EXPECT_EQ(TargetRun::hopCapacity(row.hopInterval, row.hostInterval), row.capacity)
            << "hop every " << row.hopInterval << " ms, host every " << row.hostInterval << " ms";
    }
}

// A path's hop, probed once a second beside a host at the default 100 ms, holds the same span as
// the host in far fewer samples: a reviewed hop of more rows than that keeps its newest, its
// export writes exactly what its series holds, and the same targets reviewing a plain run of two
// hosts hold a host's whole capacity again.
TEST(PingRunReview, AHopHoldsItsNewestSamplesAndItsExportWritesThem) {
    constexpr Milliseconds HopRows = 7000;
    Recording path;
    path.host = "far";
    path.address = "198.18.4.2";
    for (Milliseconds index = 0; index < 10 * HopRows; ++index) {
        path.results.push_back({100 * index, 9, 9000});
    }
    Recording hop;
    hop.host = "far";
    hop.hop = 1;
    hop.answerers.push_back({0, IpAddress::fromV4({198, 18, 1, 1})});
    for (Milliseconds index = 0; index < HopRows; ++index) {
        // Every 40th probe unanswered, as a router's limit leaves them.
        hop.results.push_back(index % 40 == 39
                                  ? RecordedResult{1000 * index + 3, ResultCode::TimedOut, -1}
                                  : RecordedResult{1000 * index + 3, 2, 2000 + int(index % 500)});
    }
    path.otherTargets.push_back(hop);

    FakeRunWindow window;
    PingRun review(window);
    review.review(path, "path.csv");
    ASSERT_EQ(review.targetCount(), 2U);
    EXPECT_EQ(review.target(0).capacity(), SampleSeries::Capacity);
    ASSERT_EQ(review.target(1).hopTtl(), 1);
    ASSERT_EQ(review.target(1).capacity(), 5000);
    EXPECT_EQ(review.target(1).statistics().sentCount, HopRows);

    review.showTarget(1);
    const SampleSeries& series = review.series();
    EXPECT_GE(series.sampleCount, series.compactedCount());
    EXPECT_LE(series.sampleCount, 5000);
    const std::vector<ResultRow> rows = review.heldRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(series.sampleCount));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const RecordedResult& recorded = hop.results[HopRows - rows.size() + index];
        SCOPED_TRACE(index);
        ASSERT_EQ(rows[index].sequence, static_cast<std::int64_t>(HopRows - rows.size() + index + 1));
        ASSERT_EQ(rows[index].runMilliseconds, recorded.sendTime);
        ASSERT_EQ(series.sampleTimes[index], recorded.sendTime / 1000.0);
        ASSERT_EQ(rows[index].kind, recorded.code >= 0 ? ResultRow::Kind::Reply : ResultRow::Kind::Timeout);
        ASSERT_EQ(rows[index].rttMicroseconds.value_or(-1), recorded.rttMicroseconds);
    }

    // Two hosts after the path: the hop's target is a host's again.
    Recording hosts;
    hosts.host = "near";
    hosts.address = "198.18.3.3";
    Recording second;
    second.host = "other";
    second.address = "198.18.5.5";
    for (Milliseconds index = 0; index < HopRows; ++index) {
        hosts.results.push_back({100 * index, 4, 4000});
        second.results.push_back({100 * index + 50, 5, 5000});
    }
    hosts.otherTargets.push_back(second);
    review.review(hosts, "hosts.csv");
    ASSERT_EQ(review.targetCount(), 2U);
    EXPECT_FALSE(review.target(1).hopTtl());
    EXPECT_EQ(review.target(1).capacity(), SampleSeries::Capacity);
    EXPECT_EQ(review.target(1).series().sampleCount, HopRows);
    EXPECT_EQ(review.target(1).series().sampleTimes[HopRows - 1], (100 * (HopRows - 1) + 50) / 1000.0);
}

// One host is taken as typed; a list names each host between its commas, blanks around it and
// empty places left out.
TEST(PingRunHosts, TheHostFieldNamesOneHostAsTypedOrAListSeparatedByCommas) {
    using Hosts = std::vector<std::string>;
    const std::pair<std::string, Hosts> cases[] = {
        {"gw", {"gw"}},
        {" gw ", {" gw "}},
        {"", {}},
        {"gw, 192.0.2.1, example.net", {"gw", "192.0.2.1", "example.net"}},
        {"gw,192.0.2.1", {"gw", "192.0.2.1"}},
        {" a ,, b ,\t", {"a", "b"}},
        {", ,", {}},
        {"2001:db8::1,::1", {"2001:db8::1", "::1"}},
        {"[2001:db8::1], gw", {"2001:db8::1", "gw"}},
    };
    for (const auto& [text, hosts] : cases) {
        EXPECT_EQ(PingRun::hostList(text), hosts) << "'" << text << "'";
    }
    EXPECT_EQ(PingRun::hostsName({"gw"}), "gw");
    EXPECT_EQ(PingRun::hostsName({"gw", "192.0.2.1", "example.net"}), "gw + 2");
}

// A port after a host name, an IPv4 address or a bracketed IPv6 address makes the target a
// connect probe's; a plain IPv6 literal keeps its colons. A port that is none is refused at Start,
// with nothing sent.
TEST(PingRunHosts, APortAfterTheHostIsProbedAndAPlainIpv6LiteralKeepsItsColons) {
    const struct {
        const char* text;
        const char* host;
        std::uint16_t port;
        bool badPort;
    } cases[] = {
        {"gw", "gw", 0, false},
        {"gw:443", "gw", 443, false},
        {"192.0.2.1:80", "192.0.2.1", 80, false},
        {"[2001:db8::1]:443", "2001:db8::1", 443, false},
        {"[2001:db8::1]", "2001:db8::1", 0, false},
        {"2001:db8::1", "2001:db8::1", 0, false},
        {"::1", "::1", 0, false},
        {"fe80::1%eth0", "fe80::1%eth0", 0, false},
        {"[fe80::1%eth0]:22", "fe80::1%eth0", 22, false},
        {"gw:65535", "gw", 65535, false},
        {"gw:1", "gw", 1, false},
        {"gw:0", "gw", 0, true},
        {"gw:65536", "gw", 0, true},
        {"gw:999999", "gw", 0, true},
        {"gw:", "gw", 0, true},
        {"gw:http", "gw", 0, true},
        {"gw:-1", "gw", 0, true},
        {"[2001:db8::1]:", "2001:db8::1", 0, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        const HostPort parsed = HostPort::parse(row.text);
        EXPECT_EQ(parsed.host, row.host);
        EXPECT_EQ(parsed.port, row.port);
        EXPECT_EQ(parsed.badPort, row.badPort);
    }
    FakeRunWindow window;
    PingRun run(window);
    run.start("gw, [2001:db8::1]:70000");
    EXPECT_FALSE(run.exists());
    EXPECT_EQ(window.statusTexts(),
              std::vector<std::string>{" Cannot ping [2001:db8::1]:70000: the port must be "
                                       "a number from 1 to 65535"});
}

// An interface this machine does not have is refused at Start, with nothing sent.
TEST(PingRunHosts, AnInterfaceThatDoesNotExistIsRefusedAtStart) {
    FakeRunWindow window;
    PingRun run(window);
    run.setProbeSource("nosuch0");
    run.start("127.0.0.1");
    EXPECT_FALSE(run.exists());
    EXPECT_EQ(window.statusTexts(),
              std::vector<std::string>{" Cannot ping: this machine has no interface nosuch0"});
}

// A transport that sends every request and never hears back: the worker waits until Stop.
class SilentTransport final : public EchoTransport {
public:
    SocketAccess open(InFlightQueue&, const IpAddress&) override { return SocketAccess::Raw; }
    int send(EchoRequest& request, const IpAddress&) override {
        request.sentAt = std::chrono::nanoseconds(0);
        return 0;
    }
    WaitOutcome wait(std::optional<std::chrono::nanoseconds>, WakeHandling) override {
        std::unique_lock guard(lock_);
        woken_.wait(guard, [this] { return wakes_ > 0; });
        --wakes_;
        return WaitOutcome::Woken;
    }
    void wake() override {
        const std::lock_guard guard(lock_);
        ++wakes_;
        woken_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable woken_;
    int wakes_ = 0;
};

// The interface or source address of -I goes with every probe of a path's run, the host's and
// each hop's, as with a plain run's: a hop leaves by the way its host's probes leave by.
TEST(PingRunHosts, APathsHopsGoTheWayTheSourceChose) {
    const SteadyMonotonicClock clock;
    std::mutex made;
    std::vector<ProbeOptions> options;
    FakeRunWindow window;
    PingRun run(window, [&](const ProbeOptions& probe) {
        const std::lock_guard guard(made);
        options.push_back(probe);
        return std::make_unique<CPinger>([] { return std::make_unique<SilentTransport>(); }, clock, probe);
    });
    const std::optional<std::uint32_t> loopback = networkInterfaceIndex("lo");
    ASSERT_TRUE(loopback.has_value());
    for (const char* source : {"lo", "127.0.0.1"}) {
        SCOPED_TRACE(source);
        options.clear();
        run.setPathTracing(true);
        run.setProbeSource(source);
        run.start("127.0.0.1");
        ASSERT_TRUE(run.exists());
        run.StopRun();
        const std::lock_guard guard(made);
        ASSERT_GE(options.size(), 2U) << "a path's run makes the host's pinger and its hops'";
        for (const ProbeOptions& probe : options) {
            if (std::string(source) == "lo") {
                EXPECT_EQ(probe.interfaceIndex, *loopback);
            } else {
                EXPECT_EQ(probe.sourceAddress, IpAddress::fromV4({127, 0, 0, 1}));
            }
        }
    }
}

// A link-local address without its interface is refused at Start with ping's words, not pinged
// into silent timeouts; with its interface, or any other address, it is pinged.
TEST(PingRunHosts, ALinkLocalAddressNeedsItsInterface) {
    const std::pair<const char*, bool> cases[] = {
        {"fe80::1", true},    {"FE80::1", true},     {"fe80:0:0:0:1:2:3:4", true},
        {"febf::1", true},    {"fe80::1%lo", false}, {"fe80::1%2", false},
        {"fec0::1", false},   {"fe8::1", false},     {"2001:db8::1", false},
        {"::1", false},       {"::", false},         {"fe80.example", false},
        {"192.0.2.1", false}, {"gw", false},         {"fe80x::1", false},
    };
    for (const auto& [host, refused] : cases) {
        EXPECT_EQ(PingRun::needsInterface(host), refused) << host;
    }
    FakeRunWindow window;
    PingRun run(window);
    run.start("gw, fe80::1");
    EXPECT_FALSE(run.exists());
    EXPECT_EQ(window.statusTexts(),
              std::vector<std::string>{" Cannot ping fe80::1: a link-local address needs %interface"});
}

} // namespace
