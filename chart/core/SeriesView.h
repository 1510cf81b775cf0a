#pragma once

#include "chart/core/ColumnSummary.h"
#include "chart/core/NoValue.h"

// A read-only look at the chart series: send times in seconds and round-trip times in ms, in
// send order, with NoValue for a timeout or failure. Elements 0 .. sampleCount - 1 are valid.
struct SeriesView {
    static constexpr double NoValue = NoChartValue;

    const double* sampleTimes = nullptr;
    const double* sampleValues = nullptr;
    int sampleCount = 0;
    // Where a point stands for many requests (a coarse view drawn from the run's history), the
    // share of them that were lost, for each point; null where each point is one request.
    const double* lostShares = nullptr;
    // Where the view reaches into the run's history: its buckets as summaries, in time order.
    // Those at least two columns wide have no points among the samples: they are drawn as what
    // they are, a summary of their stretch.
    const ColumnSummary* summaries = nullptr;
    int summaryCount = 0;
    // With summaries: the 99th percentile of the round trips of every request in view, from the
    // buckets' spreads and the samples after them; NoValue when none was a reply.
    double typicalHigh = NoValue;
};
