#include "chart/core/ColumnSummary.h"

#include <algorithm>
#include <cmath>

namespace {
// The nearest-rank percentile of sorted values.
double rankedValue(const std::vector<double>& sorted, double percent) {
    const auto rank = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size()))));
    return sorted[std::min(rank, sorted.size()) - 1];
}
} // namespace

std::vector<ColumnSummary> summariseColumns(std::span<const double> times, std::span<const double> values,
                                            double noValue, double viewStart, double columnWidth) {
    std::vector<ColumnSummary> columns;
    if (!(columnWidth > 0)) {
        return columns;
    }
    std::vector<double> replies;
    std::size_t index = 0;
    while (index < times.size()) {
        const double column = std::floor((times[index] - viewStart) / columnWidth);
        ColumnSummary summary;
        summary.start = viewStart + column * columnWidth;
        summary.end = summary.start + columnWidth;
        replies.clear();
        for (; index < times.size() && std::floor((times[index] - viewStart) / columnWidth) == column;
             ++index) {
            ++summary.count;
            if (values[index] == noValue) {
                ++summary.lost;
            } else {
                replies.push_back(values[index]);
            }
        }
        if (!replies.empty()) {
            std::sort(replies.begin(), replies.end());
            summary.lowest = replies.front();
            summary.highest = replies.back();
            summary.p5 = rankedValue(replies, 5);
            summary.p25 = rankedValue(replies, 25);
            summary.p50 = rankedValue(replies, 50);
            summary.p75 = rankedValue(replies, 75);
            summary.p95 = rankedValue(replies, 95);
        }
        columns.push_back(summary);
    }
    return columns;
}
