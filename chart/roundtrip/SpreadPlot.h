#pragma once

#include "chart/core/ColumnSummary.h"
#include "chart/core/DataWindow.h"
#include "chart/core/SeriesView.h"
#include "chart/render/Colour.h"
#include "chart/roundtrip/PlotOptions.h"

#include <vector>

class XYChart;

// The round-trip chart's columns that stand for many requests: where the view holds many requests
// to each pixel column and the spread is shown, every column as smoke (from the history's
// summaries, and from the series' samples a column at a time); else the history's buckets that are
// at least two columns wide, each as the span from its lowest to its highest reply.
namespace SpreadPlot {
// A view holds many requests to each column from this many on.
inline constexpr double ManyRequestsPerColumn = 3.0;

struct Columns {
    std::vector<ColumnSummary> columns;
    // Smoke: the columns replace the line. Span: they stand beside it, where it has no points.
    bool smoke = false;
};

Columns columnsOf(const SeriesView& series, const DataWindow& window, double viewStart, double viewEnd,
                  int plotPixels, PlotOptions::Spread spread);

// Adds the columns to the chart as a spread layer in the colours of the palette, with lineColour
// for the median of a column without loss.
void add(XYChart& chart, Columns columns, PlotOptions::Colours colours, Colour lineColour);
} // namespace SpreadPlot
