#pragma once

#include <cstdint>
#include <span>
#include <vector>

// What a stretch of the run held, for a chart column that stands for many requests: its time,
// how many requests were sent in it and lost, and its replies' lowest, highest and percentiles
// (ms; 0 when it had no reply).
struct ColumnSummary {
    double start = 0;
    double end = 0;
    std::uint32_t count = 0;
    std::uint32_t lost = 0;
    double lowest = 0;
    double highest = 0;
    double p5 = 0;
    double p25 = 0;
    double p50 = 0;
    double p75 = 0;
    double p95 = 0;

    std::uint32_t replies() const { return count - lost; }
    double lostShare() const { return count > 0 ? static_cast<double>(lost) / count : 0.0; }
};

// The samples (send times in seconds, ascending; round trips in ms, noValue for a lost request)
// summarised by the pixel columns of a view starting at viewStart, columnWidth seconds each, with
// exact nearest-rank percentiles; only columns that hold samples.
std::vector<ColumnSummary> summariseColumns(std::span<const double> times, std::span<const double> values,
                                            double noValue, double viewStart, double columnWidth);
