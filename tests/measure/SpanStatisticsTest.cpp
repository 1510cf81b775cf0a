/*
 * Compares span statistics with values worked out directly from raw samples, and checks the report
 * made from them. One deterministic run is put both into plain vectors and into the bucket
 * history, while the series exposes only the newest part of the vectors. Each stretch is recounted
 * between the bounds the result reports, not those asked for, since the history may widen them.
 */
#include "measure/SpanStatistics.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The statistics of a chosen stretch, from the series where it holds the samples and from the
// history before it, against the exact ones of the raw samples of the stretch they report.

namespace {

constexpr int Samples = 72'000; // two hours at 100 ms
constexpr int Held = 20'000;    // the newest 33 minutes

// Keeps every raw sample for the exact recount. The history receives all of them, the series view
// just the last 20,000.
struct TwoHours {
    std::vector<double> times;
    std::vector<double> values;
    BucketHistory history;

    TwoHours() {
        for (int n = 0; n < Samples; ++n) {
            const double time = n * 0.1;
            // One request in 50 is lost (n = 7, 57, 107 and so on). The others spread over 10.0 to
            // 39.9 ms without repeating in order: n = 1 gives 7919 % 300 = 119, so 21.9 ms.
            const double value = n % 50 == 7 ? SeriesView::NoValue : 10.0 + (n * 7919 % 300) / 10.0;
            times.push_back(time);
            values.push_back(value);
            // The two stores mark a lost request differently: the series by NoValue, the history
            // by NaN.
            history.add(time, value == SeriesView::NoValue ? std::nan("") : value);
        }
    }
    // The view points into the vectors, so it is valid only while this object lives and they do
    // not grow.
    SeriesView series() const {
        return {times.data() + (Samples - Held), values.data() + (Samples - Held), Held};
    }
};

// Nearest-rank percentile: of 10 replies, p95 has rank ceil(9.5) = 10 and is the largest. The rank
// is at least 1, so percent 0 gives the smallest; the replies must not be empty. They are taken by
// value because sorting reorders them.
double ranked(std::vector<double> replies, double percent) {
    std::sort(replies.begin(), replies.end());
    const auto rank =
        std::max<std::size_t>(1, std::size_t(std::ceil(percent / 100.0 * double(replies.size()))));
    return replies[rank - 1];
}

TEST(SpanStatisticsTest, CountsEveryRequestOnceFromTheSeriesAndTheHistory) {
    const TwoHours run;
    // The first time the series holds: sample 52,000, at 5200 s.
    const double seam = run.times[Samples - Held];
    struct Case {
        const char* name;
        double from;
        double to;
        bool fromHistory;
    };
    // The odd hundredths put each bound between two samples, which are 0.1 s apart, so rounding
    // cannot decide whether a sample is inside. A stretch that takes any part from the history
    // counts as from the history.
    for (const Case test : {Case{"inside the series", seam + 100.05, seam + 700.05, false},
                            Case{"inside the history", 1000.03, 2500.07, true},
                            Case{"across the seam", seam - 300.02, seam + 300.02, true}}) {
        SCOPED_TRACE(test.name);
        const SpanStatistics statistics = spanStatistics(run.series(), run.history, test.from, test.to);
        EXPECT_EQ(statistics.fromHistory, test.fromHistory);
        // The stretch reported holds the one asked for; the history's whole buckets may widen it.
        EXPECT_LE(statistics.from, test.from);
        EXPECT_GE(statistics.to, test.to);
        EXPECT_LT(test.from - statistics.from, 30.0);
        std::vector<double> replies;
        std::int64_t sent = 0;
        for (int n = 0; n < Samples; ++n) {
            // A history bucket's start: within it, as the history puts a time on its edge.
            const double time = run.times[n];
            // The end is exclusive, so a sample on the boundary is not counted twice by adjoining
            // stretches. The slack at the start admits a sample whose time was rounded to just
            // below it.
            const bool inside = time >= statistics.from - 1e-9 && time < statistics.to;
            if (inside) {
                ++sent;
                if (run.values[n] != SeriesView::NoValue) {
                    replies.push_back(run.values[n]);
                }
            }
        }
        EXPECT_EQ(statistics.sent, sent);
        EXPECT_EQ(statistics.replies(), std::int64_t(replies.size()));
        // Stops here when there are no replies, as the extremes below dereference an iterator and
        // the mean divides by the count.
        ASSERT_FALSE(replies.empty());
        // The history keeps its extremes as floats.
        EXPECT_NEAR(statistics.lowest, *std::min_element(replies.begin(), replies.end()), 1e-5);
        EXPECT_NEAR(statistics.highest, *std::max_element(replies.begin(), replies.end()), 1e-5);
        double sum = 0;
        for (const double value : replies) {
            sum += value;
        }
        EXPECT_NEAR(statistics.mean, sum / double(replies.size()), 1e-6);
        // Percentiles from the series must match exactly. Those from the history may be off by 3.2
        // percent of the exact value, for example 0.8 ms at 25 ms.
        const double tolerance = test.fromHistory ? 0.032 : 0.0;
        for (const auto& [percent, value] : {std::pair{50.0, statistics.p50}, std::pair{95.0, statistics.p95},
                                             std::pair{99.0, statistics.p99}}) {
            const double exact = ranked(replies, percent);
            EXPECT_NEAR(value, exact, exact * tolerance) << "p" << percent;
        }
    }
}

TEST(SpanStatisticsTest, ReportsAsCopyStatisticsDoes) {
    SpanStatistics statistics;
    statistics.sent = 1280;
    statistics.lost = 3;
    statistics.lowest = 12;
    statistics.mean = 20.25;
    statistics.highest = 31.5;
    statistics.p50 = 20;
    statistics.p95 = 29;
    statistics.p99 = 31;
    // The loss is a share of the requests sent: 3 / 1280 = 0.234 percent, shown as 0.23.
    EXPECT_EQ(spanStatisticsReport(statistics),
              "Sent: 1280\nLost: 3 (0.23%)\nMin: 12.000 ms\nAvg: 20.250 ms\n"
              "Max: 31.500 ms\np50: 20.000 ms\np95: 29.000 ms\np99: 31.000 ms");
    statistics.fromHistory = true;
    EXPECT_NE(spanStatisticsReport(statistics).find("from the run's history"), std::string::npos);
    // With nothing sent the share reads 0.00 instead of dividing by zero, and the times show a
    // dash.
    EXPECT_EQ(spanStatisticsReport(SpanStatistics{}),
              "Sent: 0\nLost: 0 (0.00%)\nMin: -\nAvg: -\nMax: -\np50: -\np95: -\np99: -");
}

} // namespace
