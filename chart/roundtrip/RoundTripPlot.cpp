#include "chart/roundtrip/RoundTripPlot.h"

#include "chart/core/DataWindow.h"
#include "chart/roundtrip/SpreadPlot.h"
#include "chart/roundtrip/ValuePlacement.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace RoundTripPlot {
namespace {
struct ColourSet {
    Colour background;
    Colour gradientTop;
    Colour gradientBottom;
    Colour grid;
    Colour line;
    Colour band;
    Colour timeLabel;
    Colour valueLabel;
    Colour marker;
};

constexpr ColourSet LightColours{ChartColour::White, 0xF0F6FF,           0xA0C0FF, 0xFFFFFF, LineColour,
                                 BandColour,         ChartColour::Black, 0x336699, 0xCC3300};
// On a dark desktop: a dark blue-grey plot whose grid stays faint, a light green line and a
// brighter red for the bands so that both stand out from it, and pale labels.
constexpr ColourSet DarkColours{0x1E2226,   0x2B3542, 0x18202A, 0x3A4858, 0x5EE07A,
                                0x80FF5A5A, 0xDDDDDD, 0x9CC4F4, 0xFFB040};

constexpr int ColourCount = 8;
constexpr Colour LightPalette[ColourCount]{LineColour, 0x0072B2, 0xE69F00, 0xCC79A7,
                                           0x000000,   0xD55E00, 0x56B4E9, 0x9A8A00};
constexpr Colour DarkPalette[ColourCount]{0x5EE07A, 0x56B4E9, 0xE69F00, 0xCC79A7,
                                          0xF0E442, 0xE8E8E8, 0xFF7F3F, 0xB8A0FF};
// The places past the colours: the place whose colour each takes again, dashed.
constexpr int DashedColourOf[PaletteSize - ColourCount]{4, 3};

const ColourSet& colourSet(PlotOptions::Colours colours) {
    return colours == PlotOptions::Colours::Dark ? DarkColours : LightColours;
}
// Another series' line is thinner than the selected one's.
constexpr int ComparisonLineWidth = 1;

// The strip under the plot area that holds the time labels.
constexpr int LabelStrip = 18;
// The y scale ends this many pixels under the plot's top edge, with a major tick at most every
// ValueTickSpacing pixels.
constexpr int TopMargin = 20;
constexpr int ValueTickSpacing = 30;
// At most one time label every TimeTickSpacing pixels.
constexpr int TimeTickSpacing = 75;
// The side of a marker's square for a reply above the plot.
constexpr int MarkerSize = 5;

// Whether the samples sent from viewStart to viewEnd, of the data window's times, outnumber the
// pixel columns they spread over, on a plot `pixels` wide for the view: the columns from the
// first of them to the last, so that a run that fills only part of the view yet counts alike.
bool moreRequestsThanColumns(std::span<const double> times, double viewStart, double viewEnd, int pixels) {
    const auto first = std::lower_bound(times.begin(), times.end(), viewStart);
    const auto end = std::upper_bound(first, times.end(), viewEnd);
    if (end - first < 2 || !(viewEnd > viewStart)) {
        return false;
    }
    const double columns = (*(end - 1) - *first) / (viewEnd - viewStart) * pixels + 1.0;
    return double(end - first) > columns;
}

// The lines of the series other than the one shown in full, on its scale: the first of them over
// the others. Each holds its own copy of its times, which are not the shown one's.
void addComparisonLines(XYChart& chart, std::span<const PlotLine> lines, const PlotLine& shown,
                        const ValuePlacement& placement, double viewStart, double viewEnd,
                        PlotOptions::Colours colours) {
    for (const PlotLine& other : lines) {
        if (&other == &shown) {
            continue;
        }
        const SeriesView& points = other.points;
        const DataWindow window = findDataWindow(points.sampleTimes, points.sampleCount, viewStart, viewEnd);
        if (window.count < 1) {
            continue;
        }
        const std::span<const double> times(points.sampleTimes + window.first, std::size_t(window.count));
        const std::span<const double> values(points.sampleValues + window.first, std::size_t(window.count));
        const Colour colour = seriesColour(other.colour, colours);
        const QString name = other.name.isEmpty() ? LineName : other.name;
        LineLayer& line = chart.addLineLayer();
        std::vector<double> positions = positionsOnScale(values, SeriesView::NoValue, placement);
        if (positions.empty()) {
            line.addDataSet(values, colour, name);
        } else {
            line.addDataSet(std::move(positions), colour, name)
                .setLabelValues(std::vector<double>(values.begin(), values.end()));
        }
        line.setXData(times);
        line.setLineWidth(ComparisonLineWidth);
        line.setLineStyle(seriesLook(other.colour, colours).style);
        line.setFastLineMode(LineLayer::FastLineMode::Unsmoothed);
        line.setComparison(true);
    }
}
} // namespace

std::unique_ptr<XYChart> make(std::span<const PlotLine> lines, double viewStart, double viewEnd, QSize size,
                              std::shared_ptr<ImageRecycler> recycler, double minimumValueStep,
                              const PlotOptions& options) {
    static const PlotLine noLine;
    const auto selected =
        std::find_if(lines.begin(), lines.end(), [](const PlotLine& line) { return line.selected; });
    const PlotLine& shown = selected != lines.end() ? *selected : lines.empty() ? noLine : lines.front();
    const SeriesView& series = shown.points;
    const ColourSet& colours = colourSet(options.colours);
    const Colour shownColour = seriesColour(shown.colour, options.colours);
    const int width = size.width();
    const int height = size.height();
    const DataWindow window = findDataWindow(series.sampleTimes, series.sampleCount, viewStart, viewEnd);

    // A bigger general font makes bigger labels, and the room kept for them grows alike.
    const double textScale = options.textScale > 0 ? options.textScale : 1.0;
    const auto scaled = [textScale](int pixels) { return static_cast<int>(std::lround(pixels * textScale)); };
    const double fontSize = FontSize * textScale;
    const int topMargin = scaled(TopMargin);
    const int valueTickSpacing = scaled(ValueTickSpacing);
    auto chart = std::make_unique<XYChart>(width, height, colours.background, ChartColour::Transparent,
                                           std::move(recycler));
    chart->setPlotArea(
        0, 0, width - 1, height - scaled(LabelStrip),
        XYChart::linearGradientColour(0, 0, 0, height - 20, colours.gradientTop, colours.gradientBottom),
        ChartColour::Transparent, colours.grid, colours.grid);
    chart->setClipping(0);

    Axis& xAxis = chart->xAxis();
    Axis& yAxis = chart->yAxis();
    Axis& yAxis2 = chart->yAxis2();
    xAxis.setColours(ChartColour::Transparent, colours.timeLabel);
    yAxis.setColours(ChartColour::Transparent, colours.timeLabel);
    yAxis2.setColours(ChartColour::Transparent, ChartColour::Transparent);
    xAxis.setLabelStyle(FontFile, fontSize, colours.timeLabel);
    yAxis.setLabelStyle(FontFile, fontSize, colours.valueLabel);
    yAxis.setLabelGap(-1);
    yAxis.setLabelHalo(Axis::LabelHalo::PlotBackground);
    yAxis.setMargin(topMargin, 0);
    yAxis.setLabelAlignment(Axis::LabelAlignment::TowardsFarEnd, 3);
    xAxis.setLabelAlignment(Axis::LabelAlignment::TowardsFarEnd, 3);

    ValuePlacement placement;
    SpreadPlot::Columns spread = SpreadPlot::columnsOf(
        series, window, viewStart, viewEnd, chart->plotAreaRight() - chart->plotAreaLeft(), options.spread);
    const bool smoke = spread.smoke;
    // Where the view reaches into the history, its buckets' extremes and the percentile of all
    // its requests take part in the scale.
    std::optional<SummarisedValues> summarised;
    for (const ColumnSummary& summary : std::span(series.summaries, std::size_t(series.summaryCount))) {
        if (summary.replies() > 0 && summary.end > viewStart && summary.start < viewEnd) {
            if (!summarised) {
                summarised = SummarisedValues{summary.lowest, summary.highest, series.typicalHigh};
            }
            summarised->lowest = std::min(summarised->lowest, summary.lowest);
            summarised->highest = std::max(summarised->highest, summary.highest);
        }
    }
    if (summarised && summarised->typicalHigh == SeriesView::NoValue) {
        summarised->typicalHigh = summarised->highest;
    }
    const int plotHeight = chart->plotAreaBottom() - chart->plotAreaTop();
    if (window.count < 1 && summarised) {
        placement = placeValues({}, SeriesView::NoValue, options, plotHeight, topMargin, valueTickSpacing,
                                minimumValueStep, summarised);
    }
    if (window.count >= 1) {
        const std::span<const double> times(series.sampleTimes + window.first, std::size_t(window.count));
        const std::span<const double> values(series.sampleValues + window.first, std::size_t(window.count));
        placement = placeValues(values, SeriesView::NoValue, options, plotHeight, topMargin, valueTickSpacing,
                                minimumValueStep, summarised);
        // Markers over the line for the replies above the plot.
        LineLayer* markers = nullptr;
        if (!placement.markers.empty() && !smoke) {
            markers = &chart->addLineLayer();
            markers->addDataSet(std::move(placement.markers), colours.marker);
            markers->setLineWidth(MarkerSize);
        }
        // Smoke stands for the line: its layer only carries the times the bands share.
        LineLayer& line = chart->addLineLayer();
        if (!smoke && placement.positions.empty()) {
            line.addDataSet(values, shownColour, LineName);
        } else if (!smoke) {
            line.addDataSet(std::move(placement.positions), shownColour, LineName)
                .setLabelValues(std::vector<double>(values.begin(), values.end()));
        }
        // Every layer is drawn over the same times: one copy serves them all.
        line.setXData(times);
        if (markers != nullptr) {
            markers->shareXData(line);
        }
        line.setLineWidth(2);
        line.setLineStyle(seriesLook(shown.colour, options.colours).style);
        line.setFastLineMode(LineLayer::FastLineMode::On);
        addComparisonLines(*chart, lines, shown, placement, viewStart, viewEnd, options.colours);
        SpreadPlot::add(*chart, std::move(spread), options.colours, shownColour);

        // Where the view holds more requests than the plot has pixel columns, a band of at least
        // a pixel for each lost one would cover most columns at a few percent of loss: each
        // column is shaded by the share of its requests that were lost instead.
        const bool byShare = moreRequestsThanColumns(times, viewStart, viewEnd,
                                                     chart->plotAreaRight() - chart->plotAreaLeft());
        const bool anyTimeout = std::find(values.begin(), values.end(), SeriesView::NoValue) != values.end();
        if (anyTimeout && byShare) {
            std::vector<double> lost(values.size());
            if (series.lostShares != nullptr) {
                std::copy_n(series.lostShares + window.first, window.count, lost.begin());
            } else {
                std::transform(values.begin(), values.end(), lost.begin(),
                               [](double value) { return value == SeriesView::NoValue ? 1.0 : 0.0; });
            }
            AreaLayer& area = chart->addAreaLayer(std::move(lost), colours.band);
            area.setShading(AreaLayer::Shading::ByShareInColumn);
            area.setYAxis(Layer::YAxis::Secondary);
            area.shareXData(line);
            area.setGapColour(ChartColour::Transparent);
            yAxis2.setLinearScale(0, 1, Axis::NoTicks);
        } else if (anyTimeout) {
            // The layer takes the band series over: it is not needed after this.
            BandSeries bands = makeBandSeries(values.data(), window.count, SeriesView::NoValue);
            AreaLayer& area = chart->addAreaLayer(std::move(bands.values), colours.band);
            area.setYAxis(Layer::YAxis::Secondary);
            area.shareXData(line);
            area.setBorderColour(colours.band);
            area.setGapColour(ChartColour::Transparent);
            yAxis2.setLinearScale(0, 1, Axis::NoTicks);
        }
    }
    if (window.count < 1) {
        addComparisonLines(*chart, lines, shown, placement, viewStart, viewEnd, options.colours);
        // A view inside the history's wide buckets has no points, only their spans.
        SpreadPlot::add(*chart, std::move(spread), options.colours, shownColour);
    }
    if (std::any_of(lines.begin(), lines.end(), [](const PlotLine& line) {
            return line.points.sampleCount >= 1 || line.points.summaryCount >= 1;
        })) {
        xAxis.setTimeScale(viewStart, viewEnd);
    }
    if (placement.axis == ValuePlacement::Axis::Linear) {
        yAxis.setLinearScale(placement.low, placement.high, placement.step);
    } else if (placement.axis == ValuePlacement::Axis::Logarithmic) {
        yAxis.setLogarithmicScale(placement.low, placement.high);
    }
    xAxis.setTickDensity(scaled(TimeTickSpacing));
    yAxis.setTickDensity(valueTickSpacing);
    if (options.clockTimeZero) {
        xAxis.setLabelOffset(*options.clockTimeZero);
        xAxis.setLabelFormat(QStringLiteral("{value|hh:nn:ss}"));
        xAxis.setMidnightLabelFormat(QStringLiteral("{value|yyyy-mm-dd}"));
    } else {
        xAxis.setLabelFormat(QStringLiteral("{value|[h:]nn:ss}"));
    }
    xAxis.setMinimumTickStep(1.0);
    yAxis.setMinimumTickStep(minimumValueStep);
    yAxis.setAutoScale(0.05, 0.05, 0.6);
    return chart;
}

std::unique_ptr<XYChart> make(const SeriesView& series, double viewStart, double viewEnd, QSize size,
                              std::shared_ptr<ImageRecycler> recycler, double minimumValueStep,
                              const PlotOptions& options) {
    const PlotLine line{series, 0, LineName, true};
    return make(std::span(&line, 1), viewStart, viewEnd, size, std::move(recycler), minimumValueStep,
                options);
}

Colour lineColour(PlotOptions::Colours colours) {
    return colourSet(colours).line;
}

SeriesLook seriesLook(int place, PlotOptions::Colours colours) {
    const Colour* palette = colours == PlotOptions::Colours::Dark ? DarkPalette : LightPalette;
    const int inPalette = ((place % PaletteSize) + PaletteSize) % PaletteSize;
    if (inPalette < ColourCount) {
        return {palette[inPalette], LineLayer::LineStyle::Solid};
    }
    return {palette[DashedColourOf[inPalette - ColourCount]], LineLayer::LineStyle::Dashed};
}

Colour seriesColour(int place, PlotOptions::Colours colours) {
    return seriesLook(place, colours).colour;
}
} // namespace RoundTripPlot
