#pragma once

#include "chart/core/SeriesView.h"
#include "measure/BucketHistory.h"

#include <cstdint>
#include <string>

// The statistics of a stretch of the run chosen on the chart: how many requests were sent in it
// and lost, and the lowest, mean, highest and percentiles of their round trips (ms). From the
// series' samples where it holds them, exactly; before them from the run's history, at its finest
// buckets that still hold the stretch (whole buckets, so the stretch grows to their edges there,
// and the percentiles are the bins' middles, within 3.2 %).
struct SpanStatistics {
    double from = 0;
    double to = 0;
    std::int64_t sent = 0;
    std::int64_t lost = 0;
    double lowest = 0;
    double mean = 0;
    double highest = 0;
    double p50 = 0;
    double p95 = 0;
    double p99 = 0;
    // Whether any of it came from the history.
    bool fromHistory = false;

    std::int64_t replies() const { return sent - lost; }
};

// series: the samples the run holds, in ms (NoValue for a lost request).
SpanStatistics spanStatistics(const SeriesView& series, const BucketHistory& history, double from, double to);

// As Copy Statistics writes the run's: "Sent: 1280", "Lost: 3 (0.23%)", "Min: 12.000 ms", ...
std::string spanStatisticsReport(const SpanStatistics& statistics);
