#include "measure/BucketHistory.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

// The run's history at several resolutions: what each bucket holds, which level a view gets, and
// how far back each level reaches once it is full.

namespace {

constexpr double Lost = std::numeric_limits<double>::quiet_NaN();

struct Seen {
    double start;
    double width;
    HistoryBucket bucket;
};

std::vector<Seen> visited(const BucketHistory& history, double from, double to, double minimumWidth) {
    std::vector<Seen> seen;
    history.forEachBucket(from, to, minimumWidth,
                          [&](double start, double width, const HistoryBucket& bucket) {
                              seen.push_back({start, width, bucket});
                          });
    return seen;
}

struct Expected {
    double start;
    float lowest;
    float highest;
    double mean;
    std::uint32_t count;
    std::uint32_t lost;
};

void expectBuckets(const std::vector<Seen>& seen, double width, const std::vector<Expected>& expected) {
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE("bucket " + std::to_string(index));
        const Expected& want = expected[index];
        EXPECT_DOUBLE_EQ(seen[index].start, want.start);
        EXPECT_DOUBLE_EQ(seen[index].width, width);
        EXPECT_EQ(seen[index].bucket.count, want.count);
        EXPECT_EQ(seen[index].bucket.lost, want.lost);
        if (seen[index].bucket.replies() > 0) {
            EXPECT_FLOAT_EQ(seen[index].bucket.lowest, want.lowest);
            EXPECT_FLOAT_EQ(seen[index].bucket.highest, want.highest);
            EXPECT_NEAR(seen[index].bucket.mean(), want.mean, 1e-9);
        }
    }
}

TEST(BucketHistoryTest, EachLevelSummarisesItsBucketsAndTheViewGetsTheDetailItsColumnsUse) {
    BucketHistory history;
    EXPECT_TRUE(history.empty());
    for (const auto& [time, roundTrip] : std::vector<std::pair<double, double>>{
             {0.00, 10}, {0.05, 30}, {0.10, Lost}, {0.15, 20.5}, {0.85, 5}, {1.70, Lost}}) {
        history.add(time, roundTrip);
    }
    EXPECT_FALSE(history.empty());
    EXPECT_DOUBLE_EQ(history.oldestTime(), 0.0);

    // Finest buckets; the empty ones between are skipped.
    expectBuckets(
        visited(history, 0, 2, 0.1), 0.1,
        {{0.0, 10, 30, 20, 2, 0}, {0.1, 20.5, 20.5, 20.5, 2, 1}, {0.8, 5, 5, 5, 1, 0}, {1.7, 0, 0, 0, 1, 1}});
    // Columns 0.5 s wide get the 0.8 s level, the finest at least as wide.
    expectBuckets(visited(history, 0, 2, 0.5), 0.8,
                  {{0.0, 10, 30, (10 + 30 + 20.5) / 3.0, 4, 1}, {0.8, 5, 5, 5, 1, 0}, {1.6, 0, 0, 0, 1, 1}});
    // Only the buckets that overlap the span asked for.
    expectBuckets(visited(history, 0.12, 0.81, 0.1), 0.1,
                  {{0.1, 20.5, 20.5, 20.5, 2, 1}, {0.8, 5, 5, 5, 1, 0}});

    history.clear();
    EXPECT_TRUE(history.empty());
    EXPECT_TRUE(visited(history, 0, 2, 0.1).empty());
}

// A level keeps its newest buckets only: once the finest has given up the run's start, a view of
// the start gets the next level that still holds it, and the newest time stays in fine detail.
TEST(BucketHistoryTest, AFullLevelHandsTheOldTimeToACoarserOne) {
    BucketHistory history;
    const int samples = BucketHistory::BucketsPerLevel * 3 / 2;
    for (int index = 0; index < samples; ++index) {
        history.add(index * 0.1, index == 0 ? 99.0 : 10.0);
    }
    const auto start = visited(history, 0, 1, 0.1);
    ASSERT_FALSE(start.empty());
    EXPECT_DOUBLE_EQ(start.front().start, 0.0);
    EXPECT_DOUBLE_EQ(start.front().width, 0.2);
    EXPECT_FLOAT_EQ(start.front().bucket.highest, 99.0f);
    // The run's start is still held, by the coarser levels. A chart reaches into the history
    // wherever this is older than the series' oldest sample: at 200 ms a series of 2.8 hours
    // outlasts the finest level's 1.8, so the finest level's oldest bucket would hide the start.
    EXPECT_DOUBLE_EQ(history.oldestTime(), 0.0);

    const double newest = (samples - 1) * 0.1;
    const auto recent = visited(history, newest, newest + 0.1, 0.1);
    ASSERT_EQ(recent.size(), 1U);
    EXPECT_DOUBLE_EQ(recent.front().width, 0.1);
    EXPECT_LE(history.memoryBytes(), std::size_t{64} << 20);
}

// A pause longer than a level holds (a machine asleep for days) leaves that level only what came
// after it; a coarse level still shows both sides.
TEST(BucketHistoryTest, AGapWiderThanALevelKeepsBothSidesOnACoarserLevel) {
    BucketHistory history;
    history.add(0, 10);
    const double later = 1.0e6;
    history.add(later, 20);
    const auto both = visited(history, 0, later + 1, 0.1);
    ASSERT_EQ(both.size(), 2U);
    EXPECT_GE(both.front().width * BucketHistory::BucketsPerLevel, later);
    EXPECT_FLOAT_EQ(both.front().bucket.lowest, 10.0f);
    EXPECT_FLOAT_EQ(both.back().bucket.lowest, 20.0f);
    const auto after = visited(history, later, later + 1, 0.1);
    ASSERT_EQ(after.size(), 1U);
    EXPECT_DOUBLE_EQ(after.front().width, 0.1);
}

} // namespace

namespace {

// A hop's history, laid out for one probe a second, against the full layout fed the same four
// days: both show the same buckets at the width the sparse one gives a view; that width is no
// finer than the probes, and a bucket a column for the newest time.
TEST(BucketHistoryTest, ASparseHistoryShowsWhatTheFullOneShowsAtTheWidthsItKeeps) {
    const BucketHistory::Shape sparse = BucketHistory::sparseShape(1000);
    EXPECT_GE(BucketHistory::FinestWidth * (1 << sparse.skippedLevels), 1.0);
    EXPECT_LT(BucketHistory::FinestWidth * (1 << sparse.skippedLevels), 2.0);
    BucketHistory full;
    BucketHistory hop(sparse);
    constexpr int Seconds = 4 * 24 * 3600;
    for (int second = 0; second < Seconds; ++second) {
        const double roundTrip = second % 40 == 39 ? Lost : 20.0 + second % 17 + (second / 3600) % 5;
        full.add(second, roundTrip);
        hop.add(second, roundTrip);
    }
    EXPECT_DOUBLE_EQ(hop.oldestTime(), 0.0);
    const struct {
        const char* name;
        double from;
        double to;
        double columnWidth;
    } views[] = {{"TheLastMinuteBySeconds", Seconds - 60.0, Seconds, 1.0},
                 {"TheLastHourAt1920Columns", Seconds - 3600.0, Seconds, 3600.0 / 1920},
                 {"ADayBackAt1920Columns", 3 * 24 * 3600.0, 3 * 24 * 3600.0 + 3600.0, 3600.0 / 1920},
                 {"TheWholeRunAt1920Columns", 0, Seconds, Seconds / 1920.0},
                 {"TheWholeRunAt800Columns", 0, Seconds, Seconds / 800.0}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        const auto sparseSeen = visited(hop, view.from, view.to, view.columnWidth);
        const auto fullSeen =
            visited(full, view.from, view.to, std::max(view.columnWidth, sparseSeen.front().width));
        ASSERT_FALSE(sparseSeen.empty());
        if (view.to == Seconds) {
            // The newest time comes a bucket a column; older time, zoomed in, from a coarser level.
            EXPECT_LE(sparseSeen.front().width, std::max(2 * view.columnWidth, 1.6));
        }
        ASSERT_EQ(sparseSeen.size(), fullSeen.size());
        for (std::size_t index = 0; index < sparseSeen.size(); ++index) {
            SCOPED_TRACE("bucket " + std::to_string(index));
            EXPECT_DOUBLE_EQ(sparseSeen[index].start, fullSeen[index].start);
            EXPECT_DOUBLE_EQ(sparseSeen[index].width, fullSeen[index].width);
            EXPECT_EQ(sparseSeen[index].bucket.count, fullSeen[index].bucket.count);
            EXPECT_EQ(sparseSeen[index].bucket.lost, fullSeen[index].bucket.lost);
            EXPECT_FLOAT_EQ(sparseSeen[index].bucket.lowest, fullSeen[index].bucket.lowest);
            EXPECT_FLOAT_EQ(sparseSeen[index].bucket.highest, fullSeen[index].bucket.highest);
        }
    }
    // A history laid out anew is empty, in its new layout.
    hop.reshape({});
    EXPECT_TRUE(hop.empty());
    EXPECT_EQ(hop.shape(), BucketHistory::Shape{});
}

} // namespace
