// The microsecond statistics: figures of small fixed runs worked out by hand, the histogram's
// error bound, the last minute's loss and the plain-text report.
#include "measure/RoundTripStatistics.h"

#include "engine/PingResult.h"
#include "measure/RecentLoss.h"
#include "measure/RoundTripHistogram.h"
#include "measure/StatisticsReport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Plain 32-bit copies of the codes, so that they can stand in one list with round trips in
// microseconds. Negative entries are codes and the rest are replies.
constexpr std::int32_t TimedOut = ResultCode::TimedOut;
constexpr std::int32_t Failed = ResultCode::Failed;

// One result a second; a reply's code is its microseconds rounded to the millisecond.
std::unique_ptr<RoundTripStatistics> countRun(const std::vector<std::int32_t>& microsecondsOrCodes) {
    auto statistics = std::make_unique<RoundTripStatistics>();
    std::int32_t sendTime = 0;
    for (const std::int32_t value : microsecondsOrCodes) {
        // Adding 500 before the division rounds to the nearest millisecond: 37 us gives code 0 and
        // 1500 us gives 2. The exact microseconds are passed beside it, so the rounding must not
        // show in the figures.
        const std::int32_t code = value < 0 ? value : (value + 500) / 1000;
        statistics->add(sendTime, code, value < 0 ? -1 : value);
        sendTime += 1000;
    }
    return statistics;
}

struct FiguresCase {
    const char* name;
    // In send order, which matters to the jitter: it is the mean difference between successive
    // replies.
    std::vector<std::int32_t> results;
    std::int64_t replies, timedOut, failed;
    std::int32_t minimum, maximum;
    // -1 stands for a figure that cannot be given: all of them without a reply, and the deviation
    // and jitter with a single one.
    double average, standardDeviation, jitter;
    std::int32_t p50, p95, p99;
    friend void PrintTo(const FiguresCase& row, std::ostream* out) { *out << row.name; }
};

class RoundTripFigures : public testing::TestWithParam<FiguresCase> {};

TEST_P(RoundTripFigures, MatchTheFiguresWorkedOutByHand) {
    const FiguresCase& row = GetParam();
    const auto statistics = countRun(row.results);
    EXPECT_EQ(statistics->replies(), row.replies);
    EXPECT_EQ(statistics->timedOut(), row.timedOut);
    EXPECT_EQ(statistics->failed(), row.failed);
    EXPECT_EQ(statistics->minimum(), row.minimum);
    EXPECT_EQ(statistics->maximum(), row.maximum);
    EXPECT_DOUBLE_EQ(statistics->average(), row.average);
    EXPECT_NEAR(statistics->standardDeviation(), row.standardDeviation, 1e-6);
    EXPECT_DOUBLE_EQ(statistics->jitter(), row.jitter);
    // Percentiles are the histogram's: within 1/2048 of the true value.
    EXPECT_NEAR(statistics->percentile(50), row.p50, std::abs(row.p50) / 2048.0);
    // The absolute value keeps the tolerance positive when -1 is expected; a negative one could
    // never be met. For small figures it is far below one, so 37 and -1 have to match exactly.
    EXPECT_NEAR(statistics->percentile(95), row.p95, std::abs(row.p95) / 2048.0);
    EXPECT_NEAR(statistics->percentile(99), row.p99, std::abs(row.p99) / 2048.0);
}

// Percentiles use the nearest rank. Five replies sorted are 1000, 2000, 3000, 4000 and 6000: p50
// is rank 2.5 rounded up to 3, so 3000, and p95 is rank 4.75 rounded up to 5, so 6000.
INSTANTIATE_TEST_SUITE_P(
    Runs, RoundTripFigures,
    testing::Values(
        // Mean 3200; squared deviations 14.8e6 over 4; differences 2000, 1000, 4000, 2000 (the
        // time-out and the failure between replies do not break the chain).
        FiguresCase{"FiveRepliesATimeOutAndAFailure",
                    {1000, 3000, TimedOut, 2000, Failed, 6000, 4000},
                    5,
                    1,
                    1,
                    1000,
                    6000,
                    3200,
                    std::sqrt(3.7e6),
                    2250,
                    3000,
                    6000,
                    6000},
        // 1 .. 20 ms: sample standard deviation sqrt(35) ms; nearest ranks 10, 19 and 20.
        FiguresCase{"TwentyStepsOfAMillisecond",
                    {1000,  2000,  3000,  4000,  5000,  6000,  7000,  8000,  9000,  10000,
                     11000, 12000, 13000, 14000, 15000, 16000, 17000, 18000, 19000, 20000},
                    20,
                    0,
                    0,
                    1000,
                    20000,
                    10500,
                    1000 * std::sqrt(35.0),
                    1000,
                    10000,
                    19000,
                    20000},
        FiguresCase{"OneReplyHasNoSpread", {37}, 1, 0, 0, 37, 37, 37, -1, -1, 37, 37, 37},
        FiguresCase{"NoReply", {TimedOut, Failed, TimedOut}, 0, 2, 1, -1, -1, -1, -1, -1, -1, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoundTripStatistics, ClearForgetsTheRun) {
    auto statistics = countRun({1000, TimedOut, 50'000});
    statistics->clear();
    EXPECT_EQ(statistics->sent(), 0);
    EXPECT_EQ(statistics->percentile(50), -1);
    EXPECT_EQ(statistics->recentLoss().sent(), 0);
    // The send time starts again at 0, earlier than the cleared run's last one at 2000 ms. A
    // remembered reply of 50000 us would show up as the maximum or as a difference of 49960 us.
    statistics->add(0, 0, 40);
    EXPECT_EQ(statistics->minimum(), 40);
    EXPECT_EQ(statistics->maximum(), 40);
    EXPECT_EQ(statistics->jitter(), -1) << "no difference with a reply of the cleared run";
}

// Every value lies in its bucket, buckets follow the values' order, and no bucket is wider than
// 1/1024 of its lowest value: its middle is within 1/2048 of anything in it.
TEST(RoundTripHistogram, BucketsHoldTheirValuesWithinTheErrorBound) {
    std::vector<std::int32_t> values;
    // Powers of two and their close neighbours. The counter is 64 bits wide because the doubling
    // that ends the loop reaches 2^31, which does not fit in 32.
    for (std::int64_t base = 1; base < (std::int64_t{1} << 31); base *= 2) {
        for (const std::int64_t offset : {-3, -1, 0, 1, 2, 7}) {
            const std::int64_t value = base + offset;
            // Drops the negative values that the offsets give next to the smallest powers.
            if (value >= 0 && value <= INT32_MAX) {
                values.push_back(static_cast<std::int32_t>(value));
            }
        }
    }
    // Steps of about 1.3 percent cover the space between the powers. The added 1 keeps small
    // values moving, since 1 * 1013 / 1000 is 1 again, and the product needs 64 bits.
    for (std::int64_t value = 1; value <= INT32_MAX; value = value * 1013 / 1000 + 1) {
        values.push_back(static_cast<std::int32_t>(value));
    }
    // Neither loop is sure to land on the largest value, so it is added by hand.
    values.push_back(INT32_MAX);
    // The order check below compares each bucket with the one before it, which only means
    // something for ascending values. Duplicates do no harm, as an equal bucket is accepted.
    std::sort(values.begin(), values.end());
    int previousBucket = -1;
    for (const std::int32_t value : values) {
        SCOPED_TRACE(value);
        const int bucket = RoundTripHistogram::bucketOf(value);
        ASSERT_GE(bucket, previousBucket);
        ASSERT_LT(bucket, RoundTripHistogram::BucketCount);
        const auto range = RoundTripHistogram::rangeOf(bucket);
        ASSERT_LE(range.lowest, value);
        ASSERT_GE(range.highest, value);
        // The integer division makes the bound strict at the low end: below 1024 it is 0, so a
        // bucket holds exactly one value, and a bucket starting at 1500 may end at 1501 at the
        // latest.
        ASSERT_LE(std::int64_t{range.highest} - range.lowest, std::max(0, range.lowest / 1024));
        previousBucket = bucket;
    }
    // The largest value must fill the last bucket, so the table has no unreachable buckets at its
    // top.
    EXPECT_EQ(RoundTripHistogram::bucketOf(INT32_MAX), RoundTripHistogram::BucketCount - 1);
    EXPECT_EQ(RoundTripHistogram::bucketOf(-5), 0);
}

// Percentiles of 200 000 round trips spread log-uniformly from 20 us to 3 s against the exact
// nearest-rank values of the sorted run.
TEST(RoundTripHistogram, PercentilesAreWithinTheBoundOfTheExactOnes) {
    auto histogram = std::make_unique<RoundTripHistogram>();
    std::vector<std::int32_t> values;
    // A fixed start value gives the same run every time, so a failure can be repeated. The
    // unsigned arithmetic below wraps by definition.
    std::uint64_t state = 12345;
    for (int index = 0; index < 200'000; ++index) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper 53 bits fit a double exactly, which gives a number from 0 up to but not
        // including 1.
        const double unit = static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
        // Equal steps of the exponent give equal ratios: 0 gives 20 us, 0.5 about 7746 us, and
        // values near 1 just under 3 s.
        const auto value = static_cast<std::int32_t>(20.0 * std::pow(150'000.0, unit));
        values.push_back(value);
        histogram->add(value);
    }
    std::sort(values.begin(), values.end());
    for (const double percent : {0.1, 1.0, 25.0, 50.0, 90.0, 95.0, 99.0, 99.9, 100.0}) {
        SCOPED_TRACE(percent);
        // For 50 percent of 200 000 this is rank 100 000, found at index 99 999. Each percentage
        // is above zero, so the rank is at least 1 and the subtraction below cannot wrap.
        const auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * values.size()));
        const std::int32_t exact = values[rank - 1];
        // At 20 us the relative part allows only about 0.01 us, so the added half is what leaves
        // small values any room.
        EXPECT_NEAR(histogram->percentile(percent), exact, exact / 2048.0 + 0.5);
    }
    EXPECT_EQ(histogram->count(), 200'000);
}

struct LossCase {
    const char* name;
    // Send times in ms and whether each was lost, in send order.
    std::vector<std::pair<std::int32_t, bool>> results;
    std::int64_t sent, lost;
    friend void PrintTo(const LossCase& row, std::ostream* out) { *out << row.name; }
};

// The window is 600 slots of 100 ms, and a slot leaves it as a whole. With the newest result at 60
// 050 ms, in slot 600, slots 1 to 600 count, so the four results between 0 and 99 ms are all gone
// and one remains.
class RecentLossWindow : public testing::TestWithParam<LossCase> {};

// One result at a time, and all of them as one batch of results, which goes in slot by slot.
TEST_P(RecentLossWindow, CountsTheMinuteEndingWithTheNewestResult) {
    RecentLoss single;
    std::vector<PingResult> batch;
    for (const auto& [sendTime, lost] : GetParam().results) {
        single.add(sendTime, 1, lost ? 1 : 0);
        batch.push_back({sendTime, lost ? TimedOut : 1, lost ? -1 : 1000});
    }
    RecentLoss batched;
    batched.add(batch);
    for (const RecentLoss* loss : {&single, &batched}) {
        SCOPED_TRACE(loss == &single ? "one at a time" : "as a batch");
        EXPECT_EQ(loss->sent(), GetParam().sent);
        EXPECT_EQ(loss->lost(), GetParam().lost);
        // With nothing sent the expected percentage would divide by zero.
        if (GetParam().sent > 0) {
            EXPECT_DOUBLE_EQ(loss->lossPercent(), 100.0 * GetParam().lost / GetParam().sent);
        }
    }
}

// Both ends are included, so 0 to 59 gives 60 results. The times in lostAt are seconds, while the
// results carry milliseconds.
std::vector<std::pair<std::int32_t, bool>> everySecond(int from, int to, std::vector<int> lostAt) {
    std::vector<std::pair<std::int32_t, bool>> results;
    for (int second = from; second <= to; ++second) {
        results.emplace_back(second * 1000, std::find(lostAt.begin(), lostAt.end(), second) != lostAt.end());
    }
    return results;
}

// The newest result at 89 s keeps the 100 ms slots from 29.1 s on: 30 s is inside, 29 s out.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentLossWindow,
    testing::Values(
        LossCase{"FirstMinuteWhole", everySecond(0, 59, {3, 30, 59}), 60, 3},
        LossCase{"OlderThanAMinuteDropsOut", everySecond(0, 89, {5, 29, 30, 89}), 60, 2},
        LossCase{"PauseLongerThanAMinuteEmptiesTheWindow",
                 [] {
                     auto results = everySecond(0, 10, {1, 2, 3});
                     // The gap of 190 s is longer than the whole window, so the eleven earlier
                     // results and their three losses must be gone, not just those whose slot is
                     // used again.
                     results.emplace_back(200'000, false);
                     return results;
                 }(),
                 1, 0},
        LossCase{"ManyInOneSlot", {{0, true}, {10, false}, {20, true}, {99, false}, {60'050, false}}, 1, 0},
        // Results out of order: one that comes in late, exactly a minute older than the newest, is
        // out; one a slot younger is in.
        LossCase{"LateResultAtTheMinutesEdge", {{60'000, false}, {0, true}, {99, true}, {100, true}}, 2, 1},
        LossCase{"NothingSent", {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Send times at the ends of what a result holds: the last slot's end lies beyond it, and a time
// before 0 counts in the first slot. A batch that never ends fails the test instead of hanging it.
TEST(RecentLoss, BatchesAtTheEndsOfTimeFinish) {
    constexpr std::int64_t Latest = std::numeric_limits<std::int64_t>::max();
    struct BatchCase {
        std::vector<PingResult> batch;
        std::int64_t sent, lost;
    };
    const std::vector<BatchCase> cases{
        {{{Latest - 5, TimedOut, -1}, {Latest, 1, 1000}}, 2, 1},
        {{{-5, TimedOut, -1}, {0, 1, 1000}, {99, TimedOut, -1}}, 3, 2},
        // The jump to the last slot leaves the first one more than a minute behind.
        {{{std::numeric_limits<std::int64_t>::min(), TimedOut, -1}, {Latest, TimedOut, -1}}, 1, 1}};
    for (const auto& [batch, sent, lost] : cases) {
        RecentLoss loss;
        std::packaged_task<void()> adding([&loss, &batch] { loss.add(batch); });
        std::future<void> added = adding.get_future();
        std::thread worker(std::move(adding));
        if (added.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "a batch from send time " << batch.front().sendTime
                          << " did not go in within 30 s";
            std::fflush(stdout);
            std::_Exit(1);
        }
        worker.join();
        EXPECT_EQ(loss.sent(), sent);
        EXPECT_EQ(loss.lost(), lost);
    }
}

TEST(StatisticsReport, PlainTextOfTheRun) {
    // Eight results, of which the time-out and the failure both count as lost: 2 of 8 is 25
    // percent. The replies add up to 16037 us, so the average is 2672.8 us, and the five
    // differences add up to 12963 us, so the jitter is 2592.6 us.
    const auto statistics = countRun({1000, 3000, TimedOut, 2000, Failed, 6000, 4000, 37});
    EXPECT_EQ(statisticsReport(*statistics), "Replies: 6\n"
                                             "Timed out: 1\n"
                                             "Failed: 1\n"
                                             "Loss, last 60 s: 25.00% (2 of 8)\n"
                                             "Min: 0.037 ms\n"
                                             "Avg: 2.673 ms\n"
                                             "Max: 6.000 ms\n"
                                             "Std dev: 2.151 ms\n"
                                             "Jitter: 2.593 ms\n"
                                             "p50: 2.000 ms\n"
                                             "p95: 6.000 ms\n"
                                             "p99: 6.000 ms");
}

TEST(StatisticsReport, FiguresWithoutEnoughRepliesReadADash) {
    const auto statistics = countRun({TimedOut});
    const std::string report = statisticsReport(*statistics);
    EXPECT_NE(report.find("Loss, last 60 s: 100.00% (1 of 1)"), std::string::npos) << report;
    // The line end in the search text proves that the dash is the whole value. The p99 line is the
    // last of the report and has no line end to look for.
    EXPECT_NE(report.find("Min: -\n"), std::string::npos) << report;
    EXPECT_NE(report.find("p99: -"), std::string::npos) << report;
    EXPECT_EQ(formatMicroseconds(1'234'567.5), "1234.568 ms");
    // Zero after rounding is still a measured time and must not turn into a dash.
    EXPECT_EQ(formatMicroseconds(0.4), "0.000 ms");
}

} // namespace
