#include "chart/core/ColumnSummary.h"

#include <algorithm>
#include <cmath>

namespace {
// The nearest-rank percentile of sorted values.
double rankedValue(const std::vector<double>& sorted, double percent) {
    // The ceiling of a positive number, without the library's call: a view's columns take five
    // of them each, ten thousand a redraw.
    const double exact = percent / 100.0 * static_cast<double>(sorted.size());
    auto rank = static_cast<std::size_t>(exact);
    rank += static_cast<double>(rank) < exact ? 1 : 0;
    return sorted[std::min(std::max<std::size_t>(rank, 1), sorted.size()) - 1];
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
        // In the column while the floor of its place is the column's: the place lies in
        // [column, column + 1), which the library's floor would take longer to tell. (Past 2^53
        // the two are one number.)
        const double next = column + 1.0;
        const bool exactNext = next > column;
        for (; index < times.size(); ++index) {
            const double place = (times[index] - viewStart) / columnWidth;
            if (exactNext ? !(place >= column && place < next) : std::floor(place) != column) {
                break;
            }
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
