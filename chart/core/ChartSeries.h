#pragma once

#include "chart/core/SeriesView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// What the chart plots of one target's run for a view: its series; or, where the view reaches
// before the series' oldest sample, the run's history at the detail the plot's columns can show
// (each bucket as its lowest and highest round trip, and a lost request where it lost any, each
// point with the bucket's share of lost requests), with the series after it where the buckets
// would be coarser than the samples. One for each target, for the points it keeps between
// redraws.
//
// The history is the run's buckets at several widths: bucketWidth(from, minimumWidth) and
// newestBucketStart(from, minimumWidth) of the level that forEachBucket(from, to, minimumWidth,
// visit) visits, each bucket as visit(start, width, bucket) with the bucket's count, lost,
// replies(), lowest and highest, and its spread: visit(start, width, bucket, spread), whose
// spread.percentiles(percents, also) gives the bucket's percentiles and adds it to a
// History::Counts (which takes add(roundTrip) and gives percentile(percent)); empty() and
// oldestTime() of the whole. Each bucket is also handed out as a ColumnSummary; a bucket at least
// two columns wide only so (a regular sawtooth of its lowest and highest would pass for samples).
class ChartSeries {
public:
    // The points for the view from viewStart to viewEnd (seconds) over plotPixels columns: held is
    // the series in the display's unit, history the run's (none when it keeps none), and
    // wholeMilliseconds whether the display rounds to whole milliseconds, as the buckets' round
    // trips then are. Valid until the next call. Extremes leaves the summaries' percentiles and
    // the view's typical high out (0 and NoValue), for a chart that shows neither its spread nor
    // its typical scale: working them out costs a third of a whole day's redraw.
    enum class Detail { Percentiles, Extremes };
    template <class History>
    SeriesView chartSeries(const SeriesView& held, const History* history, bool wholeMilliseconds,
                           double viewStart, double viewEnd, int plotPixels,
                           Detail detail = Detail::Percentiles);
    // What the last chartSeries gave, with the series as it is now (held) where it gave only the
    // series.
    SeriesView chartedSeries(const SeriesView& held) const;

private:
    // The series with the history before it, when the last chartSeries reached into the history.
    std::vector<double> times_;
    std::vector<double> values_;
    std::vector<double> lostShares_;
    std::vector<ColumnSummary> summaries_;
    double typicalHigh_ = SeriesView::NoValue;
    bool reachesHistory_ = false;
};

template <class History>
SeriesView ChartSeries::chartSeries(const SeriesView& held, const History* history, bool wholeMilliseconds,
                                    double viewStart, double viewEnd, int plotPixels, Detail detail) {
    reachesHistory_ = held.sampleCount > 0 && viewStart < held.sampleTimes[0] && history != nullptr &&
                      !history->empty() && history->oldestTime() < held.sampleTimes[0] && plotPixels > 0;
    if (!reachesHistory_) {
        return held;
    }
    const double oldestHeld = held.sampleTimes[0];
    const double columnWidth = (viewEnd - viewStart) / plotPixels;
    const double bucketWidth = history->bucketWidth(viewStart, columnWidth);
    // Where a bucket is at most two columns wide, the buckets stand for the series' samples too,
    // up to the one still filling: a view of a whole day then plots a few thousand points, not the
    // series' 50,000 on top of them. In a finer view the series shows each sample.
    const double seriesFrom = bucketWidth < 2.0 * columnWidth
                                  ? std::max(oldestHeld, history->newestBucketStart(viewStart, columnWidth))
                                  : oldestHeld;
    // Beyond the view, one bucket's points or one sample carry the line to its right edge.
    const double historyTo = std::min(seriesFrom, viewEnd + bucketWidth);
    // As the series rounds microseconds: half a millisecond up.
    const auto shown = [wholeMilliseconds](double value) {
        return wholeMilliseconds ? std::floor(value + 0.5) : value;
    };
    times_.clear();
    values_.clear();
    lostShares_.clear();
    summaries_.clear();
    const bool wide = bucketWidth >= 2.0 * columnWidth;
    typename History::Counts unused;
    // Every request in view, for the typical scale's percentile.
    typename History::Counts inView;
    const auto add = [&](double time, double value, double lostShare) {
        // The bucket that holds the first sample plotted from the series ends where it begins.
        if (time < historyTo) {
            times_.push_back(time);
            values_.push_back(value);
            lostShares_.push_back(lostShare);
        }
    };
    history->forEachBucket(viewStart, historyTo, columnWidth,
                           [&](double start, double width, const auto& bucket, const auto& spread) {
                               if (start >= historyTo) {
                                   return;
                               }
                               ColumnSummary& summary = summaries_.emplace_back();
                               summary.start = start;
                               summary.end = start + width;
                               summary.count = bucket.count;
                               summary.lost = bucket.lost;
                               if (bucket.replies() > 0 && detail == Detail::Extremes) {
                                   summary.lowest = shown(bucket.lowest);
                                   summary.highest = shown(bucket.highest);
                               } else if (bucket.replies() > 0) {
                                   // Each bucket in view also counts towards the typical scale's percentile.
                                   const auto values = spread.percentiles(
                                       std::array<double, 5>{5, 25, 50, 75, 95},
                                       start + width > viewStart && start < viewEnd ? inView : unused);
                                   summary.lowest = shown(bucket.lowest);
                                   summary.highest = shown(bucket.highest);
                                   // Within the bucket's own extremes: a bin's middle may lie past them.
                                   const auto within = [&](double value) {
                                       return std::clamp(value, summary.lowest, summary.highest);
                                   };
                                   summary.p5 = within(shown(values[0]));
                                   summary.p25 = within(shown(values[1]));
                                   summary.p50 = within(shown(values[2]));
                                   summary.p75 = within(shown(values[3]));
                                   summary.p95 = within(shown(values[4]));
                               }
                               if (wide) {
                                   return;
                               }
                               // Each of a bucket's points stands for its share of lost requests,
                               // so that a column's loss is not one in three.
                               const double lostShare = static_cast<double>(bucket.lost) / bucket.count;
                               if (bucket.lost > 0) {
                                   add(start, SeriesView::NoValue, lostShare);
                               }
                               if (bucket.replies() > 0) {
                                   add(start + width * 0.25, shown(bucket.lowest), lostShare);
                                   add(start + width * 0.75, shown(bucket.highest), lostShare);
                               }
                           });
    if (seriesFrom < viewEnd + bucketWidth) {
        const double* heldEnd = held.sampleTimes + held.sampleCount;
        const double* first = std::lower_bound(held.sampleTimes, heldEnd, seriesFrom);
        const double* afterView = std::upper_bound(first, heldEnd, viewEnd);
        // Up to the first sample after the view, where there is one.
        const double* last = afterView == heldEnd ? heldEnd : afterView + 1;
        for (const double* time = first; time != last; ++time) {
            const double value = held.sampleValues[time - held.sampleTimes];
            times_.push_back(*time);
            values_.push_back(value);
            lostShares_.push_back(value == SeriesView::NoValue ? 1.0 : 0.0);
            if (detail == Detail::Percentiles && value != SeriesView::NoValue && *time >= viewStart &&
                *time <= viewEnd) {
                inView.add(value);
            }
        }
    }
    typicalHigh_ = inView.empty() ? SeriesView::NoValue : shown(inView.percentile(99));
    return chartedSeries(held);
}

inline SeriesView ChartSeries::chartedSeries(const SeriesView& held) const {
    if (!reachesHistory_) {
        return held;
    }
    return {times_.data(),      values_.data(),    static_cast<int>(times_.size()),
            lostShares_.data(), summaries_.data(), static_cast<int>(summaries_.size()),
            typicalHigh_};
}
