#include "chart/roundtrip/RoundTripPlot.h"

#include "chart/core/DataWindow.h"

#include <algorithm>
#include <span>

namespace RoundTripPlot {
namespace {
constexpr Colour GradientTop = 0xF0F6FF;
constexpr Colour GradientBottom = 0xA0C0FF;
constexpr Colour GridColour = 0xFFFFFF;
constexpr Colour YLabelColour = 0x336699;
// The strip under the plot area that holds the time labels.
constexpr int LabelStrip = 18;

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
} // namespace

std::unique_ptr<XYChart> make(const SeriesView& series, double viewStart, double viewEnd, QSize size,
                              std::shared_ptr<ImageRecycler> recycler, double minimumValueStep) {
    const int width = size.width();
    const int height = size.height();
    const DataWindow window = findDataWindow(series.sampleTimes, series.sampleCount, viewStart, viewEnd);

    auto chart = std::make_unique<XYChart>(width, height, ChartColour::White, ChartColour::Transparent,
                                           std::move(recycler));
    chart->setPlotArea(0, 0, width - 1, height - LabelStrip,
                       XYChart::linearGradientColour(0, 0, 0, height - 20, GradientTop, GradientBottom),
                       ChartColour::Transparent, GridColour, GridColour);
    chart->setClipping(0);

    Axis& xAxis = chart->xAxis();
    Axis& yAxis = chart->yAxis();
    Axis& yAxis2 = chart->yAxis2();
    xAxis.setColours(ChartColour::Transparent, ChartColour::Black);
    yAxis.setColours(ChartColour::Transparent, ChartColour::Black);
    yAxis2.setColours(ChartColour::Transparent, ChartColour::Transparent);
    xAxis.setLabelStyle(FontFile, FontSize, ChartColour::Black);
    yAxis.setLabelStyle(FontFile, FontSize, YLabelColour);
    yAxis.setLabelGap(-1);
    yAxis.setLabelHalo(Axis::LabelHalo::PlotBackground);
    yAxis.setMargin(20, 0);
    yAxis.setLabelAlignment(Axis::LabelAlignment::TowardsFarEnd, 3);
    xAxis.setLabelAlignment(Axis::LabelAlignment::TowardsFarEnd, 3);

    if (window.count >= 1) {
        const std::span<const double> times(series.sampleTimes + window.first, std::size_t(window.count));
        const std::span<const double> values(series.sampleValues + window.first, std::size_t(window.count));
        LineLayer& line = chart->addLineLayer();
        line.addDataSet(values, LineColour, LineName);
        line.setXData(times);
        line.setLineWidth(2);
        line.setFastLineMode(LineLayer::FastLineMode::On);

        // Where the view holds more requests than the plot has pixel columns, a band of at least
        // a pixel for each lost one would cover most columns at a few percent of loss: each
        // column is shaded by the share of its requests that were lost instead.
        const bool byShare = moreRequestsThanColumns(times, viewStart, viewEnd,
                                                     chart->plotAreaRight() - chart->plotAreaLeft());
        BandSeries bands = makeBandSeries(values.data(), window.count, SeriesView::NoValue);
        if (bands.anyTimeout && byShare) {
            std::vector<double> lost(values.size());
            std::transform(values.begin(), values.end(), lost.begin(),
                           [](double value) { return value == SeriesView::NoValue ? 1.0 : 0.0; });
            AreaLayer& area = chart->addAreaLayer(std::move(lost), BandColour);
            area.setShading(AreaLayer::Shading::ByShareInColumn);
            area.setYAxis(Layer::YAxis::Secondary);
            area.setXData(times);
            area.setGapColour(ChartColour::Transparent);
            yAxis2.setLinearScale(0, 1, Axis::NoTicks);
        } else if (bands.anyTimeout) {
            // The layer takes the band series over: it is not needed after this.
            AreaLayer& area = chart->addAreaLayer(std::move(bands.values), BandColour);
            area.setYAxis(Layer::YAxis::Secondary);
            area.setXData(times);
            area.setBorderColour(BandColour);
            area.setGapColour(ChartColour::Transparent);
            yAxis2.setLinearScale(0, 1, Axis::NoTicks);
        }
    }
    if (series.sampleCount >= 1) {
        xAxis.setTimeScale(viewStart, viewEnd);
    }
    xAxis.setTickDensity(75);
    yAxis.setTickDensity(30);
    xAxis.setLabelFormat(QStringLiteral("{value|[h:]nn:ss}"));
    xAxis.setMinimumTickStep(1.0);
    yAxis.setMinimumTickStep(minimumValueStep);
    yAxis.setAutoScale(0.05, 0.05, 0.6);
    return chart;
}
} // namespace RoundTripPlot
