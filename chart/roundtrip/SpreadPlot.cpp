#include "chart/roundtrip/SpreadPlot.h"

#include "chart/render/XYChart.h"
#include "chart/roundtrip/RoundTripPlot.h"

#include <algorithm>
#include <span>

namespace SpreadPlot {
namespace {
// Grey smoke on the pale plot; on the dark one a lighter smoke. The median's colour tells the
// column's loss: the line's own colour without loss, then blue, violet and red.
constexpr Colour LightOuter = 0x90707880;
constexpr Colour LightInner = 0x60505860;
constexpr Colour DarkOuter = 0xA0B0B8C0;
constexpr Colour DarkInner = 0x70C8D0D8;
constexpr SpreadLayer::LossColours LightLoss{RoundTripPlot::LineColour, 0x1060D0, 0x8030B0, 0xD01010};
constexpr SpreadLayer::LossColours DarkLoss{0x5EE07A, 0x60A8FF, 0xC888FF, 0xFF6060};
} // namespace

Columns columnsOf(const SeriesView& series, const DataWindow& window, double viewStart, double viewEnd,
                  int plotPixels, PlotOptions::Spread spread) {
    Columns result;
    if (plotPixels <= 0 || !(viewEnd > viewStart)) {
        return result;
    }
    const double columnWidth = (viewEnd - viewStart) / plotPixels;
    const std::span<const ColumnSummary> summaries(series.summaries, std::size_t(series.summaryCount));
    // The samples after the summaries: the series' own, each a request.
    const double summariesEnd = summaries.empty() ? -INFINITY : summaries.back().end;
    const double* times = series.sampleTimes + window.first;
    const double* timesEnd = times + window.count;
    const double* samples = std::lower_bound(times, timesEnd, summariesEnd);

    // Whether the view holds many requests to each column matters only to the smoke.
    const auto manyRequestsPerColumn = [&] {
        double requests = 0;
        double first = INFINITY;
        double last = -INFINITY;
        for (const ColumnSummary& summary : summaries) {
            if (summary.end > viewStart && summary.start < viewEnd) {
                requests += summary.count;
                first = std::min(first, std::max(summary.start, viewStart));
                last = std::max(last, std::min(summary.end, viewEnd));
            }
        }
        // The samples in view, found in their ascending times: a view of the whole series holds
        // fifty thousand of them.
        const double* inViewBegin = std::lower_bound(samples, timesEnd, viewStart);
        const double* inViewEnd = std::upper_bound(inViewBegin, timesEnd, viewEnd);
        if (inViewBegin != inViewEnd) {
            requests += double(inViewEnd - inViewBegin);
            first = std::min(first, *inViewBegin);
            last = std::max(last, *(inViewEnd - 1));
        }
        const double columns = first <= last ? (last - first) / columnWidth + 1.0 : 0.0;
        return columns > 0 && requests >= ManyRequestsPerColumn * columns;
    };
    result.smoke = spread == PlotOptions::Spread::Shown && manyRequestsPerColumn();
    if (result.smoke) {
        result.columns.reserve(summaries.size() + 64);
        result.columns.assign(summaries.begin(), summaries.end());
        const auto offset = samples - series.sampleTimes;
        const std::vector<ColumnSummary> fromSamples = summariseColumns(
            std::span(samples, timesEnd), std::span(series.sampleValues + offset, timesEnd - samples),
            SeriesView::NoValue, viewStart, columnWidth);
        for (ColumnSummary column : fromSamples) {
            // The plot's edge columns tell only the stretch in view.
            column.start = std::max(column.start, viewStart);
            column.end = std::min(column.end, viewEnd);
            if (column.start < column.end) {
                result.columns.push_back(column);
            }
        }
        return result;
    }
    for (const ColumnSummary& summary : summaries) {
        if (summary.end - summary.start >= 2.0 * columnWidth) {
            result.columns.push_back(summary);
        }
    }
    return result;
}

void add(XYChart& chart, Columns columns, PlotOptions::Colours colours, Colour lineColour) {
    if (columns.columns.empty()) {
        return;
    }
    const bool dark = colours == PlotOptions::Colours::Dark;
    SpreadLayer::LossColours loss = dark ? DarkLoss : LightLoss;
    loss[0] = lineColour;
    chart.addSpreadLayer().setColumns(std::move(columns.columns),
                                      columns.smoke ? SpreadLayer::Look::Smoke : SpreadLayer::Look::Span,
                                      dark ? DarkOuter : LightOuter, dark ? DarkInner : LightInner, loss);
}
} // namespace SpreadPlot
