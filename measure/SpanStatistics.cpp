/*
 * Computes the statistics of a stretch of the run and writes them as text. The stretch is covered
 * in two parts that must not overlap: history buckets for the time before the oldest sample held,
 * then the samples from the last bucket's end on. Both parts feed the same sums and extremes,
 * while percentiles come from the sorted replies if samples alone were used, and from the merged
 * spread once any bucket took part.
 */
#include "measure/SpanStatistics.h"

#include "measure/StatisticsReport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

SpanStatistics spanStatistics(const SeriesView& series, const BucketHistory& history, double from,
                              double to) {
    SpanStatistics statistics{from, to};
    // Written as a negation so that a NaN bound is turned away as well as an empty or reversed
    // stretch.
    if (!(to > from)) {
        return statistics;
    }
    // With no samples held this is infinite, so the whole stretch is asked of the history.
    const double oldestHeld = series.sampleCount > 0 ? series.sampleTimes[0] : INFINITY;
    double sum = 0;
    double lowest = INFINITY;
    double highest = -INFINITY;
    RoundTripSpread spread;
    std::vector<double> replies;
    // The history's buckets count up to their end; the series' samples from there on.
    double historyEnd = from;
    if (from < oldestHeld && !history.empty()) {
        // The finest buckets that still hold the stretch's start.
        history.forEachBucket(from, std::min(to, oldestHeld), 0.0,
                              [&](double start, double width, const HistoryBucket& bucket,
                                  const BucketHistory::Spread& bucketSpread) {
                                  statistics.fromHistory = true;
                                  // Buckets count whole, so the reported stretch widens to their
                                  // edges.
                                  statistics.from = std::min(statistics.from, start);
                                  historyEnd = std::max(historyEnd, start + width);
                                  statistics.to = std::max(statistics.to, historyEnd);
                                  statistics.sent += bucket.count;
                                  statistics.lost += bucket.lost;
                                  if (bucket.replies() > 0) {
                                      sum += bucket.sum;
                                      lowest = std::min(lowest, double(bucket.lowest));
                                      highest = std::max(highest, double(bucket.highest));
                                      bucketSpread.mergeInto(spread);
                                  }
                              });
    }
    const double* end = series.sampleTimes + series.sampleCount;
    // A send a hair before the history's last bucket ends lies in the next one (BucketHistory puts
    // a time on a bucket's edge into the bucket that starts there); sends are whole microseconds.
    const double seriesFrom = statistics.fromHistory ? historyEnd - 1e-7 : from;
    // The binary search relies on send times being in order. A sample at the start counts, one
    // exactly at the end does not.
    for (const double* time = std::lower_bound(series.sampleTimes, end, seriesFrom);
         time != end && *time < to; ++time) {
        const double value = series.sampleValues[time - series.sampleTimes];
        ++statistics.sent;
        if (value == SeriesView::NoValue) {
            ++statistics.lost;
            continue;
        }
        sum += value;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        replies.push_back(value);
        // Kept beside the exact list, because a stretch that began in the history needs these
        // replies merged with its buckets' spreads.
        spread.add(value);
    }
    // With no reply the round trip fields stay 0 instead of taking the infinities the search
    // started from.
    if (statistics.replies() <= 0) {
        return statistics;
    }
    statistics.lowest = lowest;
    statistics.highest = highest;
    statistics.mean = sum / double(statistics.replies());
    if (statistics.fromHistory) {
        const auto values = spread.percentiles(std::array<double, 3>{50, 95, 99});
        // A percentile from the spread is a bin's middle, which can lie outside the values really
        // seen; clamping keeps it between the lowest and the highest.
        statistics.p50 = std::clamp(values[0], lowest, highest);
        statistics.p95 = std::clamp(values[1], lowest, highest);
        statistics.p99 = std::clamp(values[2], lowest, highest);
        return statistics;
    }
    std::sort(replies.begin(), replies.end());
    // Nearest rank: the smallest reply that at least this share of the replies do not exceed. With
    // 10 replies p50 takes rank 5, and p95 (9.5 rounded up) takes rank 10, the highest. The bounds
    // keep the index inside the list, which is not empty here.
    const auto ranked = [&](double percent) {
        const auto rank =
            std::max<std::size_t>(1, std::size_t(std::ceil(percent / 100.0 * double(replies.size()))));
        return replies[std::min(rank, replies.size()) - 1];
    };
    statistics.p50 = ranked(50);
    statistics.p95 = ranked(95);
    statistics.p99 = ranked(99);
    return statistics;
}

std::string spanStatisticsReport(const SpanStatistics& statistics) {
    std::string text;
    const auto line = [&](const char* name, const std::string& value) {
        text.append(name).append(": ").append(value).push_back('\n');
    };
    const auto milliseconds = [&](double value) {
        // Values are held in milliseconds, the formatter takes microseconds.
        return statistics.replies() > 0 ? formatMicroseconds(value * 1000.0) : std::string("-");
    };
    // Loss in hundredths of a percent, rounded to nearest in whole numbers by adding half the
    // divisor. 3 lost of 1280 is (30000 + 640) / 1280 = 23, shown as 0.23%.
    const std::int64_t lossHundredths =
        statistics.sent > 0 ? (statistics.lost * 10000 + statistics.sent / 2) / statistics.sent : 0;
    const std::string hundredths = std::to_string(lossHundredths % 100);
    line("Sent", std::to_string(statistics.sent));
    // The padding zero keeps 5 hundredths from reading as 0.5% instead of 0.05%.
    line("Lost", std::to_string(statistics.lost) + " (" + std::to_string(lossHundredths / 100) + "." +
                     (hundredths.size() < 2 ? "0" : "") + hundredths + "%)");
    line("Min", milliseconds(statistics.lowest));
    line("Avg", milliseconds(statistics.mean));
    line("Max", milliseconds(statistics.highest));
    line("p50", milliseconds(statistics.p50));
    line("p95", milliseconds(statistics.p95));
    line("p99", milliseconds(statistics.p99));
    if (statistics.fromHistory) {
        text.append(
            "(from the run's history where the samples are gone: whole buckets, percentiles within 3.2 %)\n");
    }
    // Drops the last line's newline, so the report ends without one.
    text.pop_back();
    return text;
}
