#include "chart/roundtrip/RoundTripChart.h"

#include "chart/core/DataWindow.h"
#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"
#include "chart/viewer/CChartViewer.h"

#include <QPalette>
#include <algorithm>
#include <cmath>
#include <limits>

void RoundTripChart::drawChart(CChartViewer& viewer, const SeriesView& series, QSize size) {
    const PlotSeries one{[&series](double, double, int) { return series; }, 0, RoundTripPlot::LineName, true};
    drawChart(viewer, std::span(&one, 1), size);
}

void RoundTripChart::drawChart(CChartViewer& viewer, std::span<const PlotSeries> series, QSize size) {
    const ViewPortManager& viewport = viewer.viewport();
    const double viewStart = viewport.viewStart();
    const double viewEnd = viewport.viewEnd();
    std::vector<RoundTripPlot::PlotLine> lines;
    lines.reserve(series.size());
    for (const PlotSeries& one : series) {
        lines.push_back({one.points ? one.points(viewStart, viewEnd, size.width()) : SeriesView{}, one.colour,
                         one.name, one.selected});
    }
    auto selected = std::find_if(lines.begin(), lines.end(), [](const auto& line) { return line.selected; });
    if (selected == lines.end() && !lines.empty()) {
        selected = lines.begin();
        selected->selected = true;
    }
    // The lines as the plot lays them down: the shown one, then the others that have points in view.
    lineSeries.clear();
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        const DataWindow window =
            findDataWindow(line->points.sampleTimes, line->points.sampleCount, viewStart, viewEnd);
        if (window.count >= 1) {
            lineSeries.insert(line == selected ? lineSeries.begin() : lineSeries.end(),
                              int(line - lines.begin()));
        }
    }
    if (selected != lines.end() && selected->points.sampleCount >= 1) {
        newestSampleTime = selected->points.sampleTimes[selected->points.sampleCount - 1];
    }
    // A desktop whose windows are darker than their text is a dark one.
    const QPalette& palette = viewer.palette();
    options.colours =
        palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
            ? PlotOptions::Colours::Dark
            : PlotOptions::Colours::Light;
    auto chart = RoundTripPlot::make(lines, viewStart, viewEnd, size, recycler, minimumValueStep, options);
    drawnChart = chart.get();
    // While the view stands still (the first minute of a run, a view kept on the past), the new
    // chart differs from the one shown only at its newest points: only they are drawn.
    std::optional<PictureUpdate> redrawn;
    if (XYChart* shown = viewer.currentChart()) {
        redrawn = ChartRenderer::renderOver(*chart, *shown);
    } else {
        ChartRenderer::render(*chart);
    }
    // During a mouse move the notification handler draws the cursor, on this chart.
    if (pendingCursorTime) {
        viewer.setPlotAreaMouseX(chart->pixelXOfValue(*pendingCursorTime));
        pendingCursorTime.reset();
    }
    if (!viewer.isMouseMoveNotificationInProgress()) {
        drawCursor(*chart, trackFollowsNewest ? chart->width() : viewer.plotAreaMouseX());
    }
    viewer.setChart(std::move(chart), redrawn);
}

void RoundTripChart::OnChartMouseMovePlotArea(CChartViewer& viewer, const SeriesView& series) {
    XYChart* chart = viewer.currentChart();
    if (chart == nullptr) {
        return;
    }
    // A copy, not a reference: drawing the cursor changes the chart's region, and the viewer needs
    // the old one to erase the previous cursor.
    const QRegion drawnBefore = chart->overlayDrawn();
    const double value = drawCursor(*chart, viewer.plotAreaMouseX());
    // Exact comparison works because both are copies of a stored sample time. With samples at 1, 2
    // and 3 s, landing on 3 follows the run and landing on 2 stays there.
    trackFollowsNewest = series.sampleCount <= 0 || value == newestSampleTime;
    viewer.updateOverlay(drawnBefore);
}

double RoundTripChart::drawCursor(XYChart& chart, int pixelX) {
    const double value = drawTrackCursor(chart, pixelX, options.colours, bandText, wallClockZero, &compared,
                                         options.textScale);
    cursorTime = chart.pixelXOfValue(value) >= chart.plotAreaLeft() ? std::optional(value) : std::nullopt;
    drawTimeMarks(chart);
    return value;
}

void RoundTripChart::drawTimeMarks(XYChart& chart) const {
    if (timeMarks.empty() || !chart.isLaidOut()) {
        return;
    }
    constexpr int Radius = 3;
    // A line faint enough to leave the samples under it readable: about a third opaque.
    constexpr Colour LineTransparency = 0xA0000000;
    const bool dark = options.colours == PlotOptions::Colours::Dark;
    const Colour colour = dark ? DarkMarkColour : MarkColour;
    const Colour faint = (colour & 0x00FFFFFF) | LineTransparency;
    const int left = chart.plotAreaLeft();
    const int right = chart.plotAreaRight();
    DrawArea& overlay = chart.picture().overlayArea();
    int lastX = left - 1;
    for (const double time : timeMarks) {
        const int x = chart.pixelXOfValue(time);
        // Marks in one pixel column are one mark.
        if (x < left || x > right || x == lastX) {
            continue;
        }
        lastX = x;
        overlay.vline(chart.plotAreaTop(), chart.plotAreaBottom() - Radius, x, faint);
        overlay.circle(x, chart.plotAreaBottom() - Radius, Radius, Radius, colour, colour);
    }
}

// Only notes the time for drawChart(). Following must end here, or the redraw would go to the
// right end instead.
void RoundTripChart::placeCursorAt(double sendTime) {
    pendingCursorTime = sendTime;
    trackFollowsNewest = false;
}

void RoundTripChart::moveCursor(CChartViewer& viewer, const SeriesView& series, CChartViewer::CursorKey key) {
    XYChart* chart = viewer.currentChart();
    if (chart == nullptr || series.sampleCount <= 0) {
        return;
    }
    const int left = chart->plotAreaLeft();
    const int right = chart->plotAreaRight();
    int pixelX = viewer.plotAreaMouseX();
    if (key == CChartViewer::CursorKey::First) {
        pixelX = left;
    } else if (key == CChartViewer::CursorKey::Last) {
        pixelX = right;
    } else if (cursorTime) {
        // The samples from the cursor's on, one by one, to the first in another pixel column.
        const double* begin = series.sampleTimes;
        const double* end = series.sampleTimes + series.sampleCount;
        const int from = chart->pixelXOfValue(*cursorTime);
        // Relies on ascending times. With samples in columns 10, 10, 10 and 11 and the cursor on
        // the first, Next skips two and lands in 11. At either end of the series the loop finds
        // nothing and the cursor keeps its column.
        auto index = std::lower_bound(begin, end, *cursorTime) - begin;
        const int step = key == CChartViewer::CursorKey::Next ? 1 : -1;
        pixelX = from;
        for (index += step; index >= 0 && index < series.sampleCount; index += step) {
            const int candidate = chart->pixelXOfValue(series.sampleTimes[index]);
            if (candidate != from) {
                pixelX = candidate;
                break;
            }
        }
        if (pixelX < left || pixelX > right) {
            return; // the cursor stays in view; scrolling is the Ctrl keys' business
        }
    }
    // Stored in the viewer so that later redraws find the cursor's column there, as after a mouse
    // move.
    viewer.setPlotAreaMouseX(pixelX);
    const QRegion drawnBefore = chart->overlayDrawn();
    const double value = drawCursor(*chart, viewer.plotAreaMouseX());
    trackFollowsNewest = value == newestSampleTime;
    viewer.updateOverlay(drawnBefore);
}

std::optional<RoundTripChart::Sample> RoundTripChart::cursorSample(const SeriesView& series) const {
    if (!cursorTime || series.sampleCount <= 0) {
        return std::nullopt;
    }
    const double* end = series.sampleTimes + series.sampleCount;
    const double* found = std::lower_bound(series.sampleTimes, end, *cursorTime);
    // The series may have changed since the cursor was drawn, so only an exact match counts. The
    // test for the end must come first, as nothing can be read there.
    if (found == end || *found != *cursorTime) {
        return std::nullopt;
    }
    return Sample{*found, series.sampleValues[found - series.sampleTimes]};
}

namespace {
// The distance in pixels from p to the segment from a to b.
double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double length = QPointF::dotProduct(ab, ab);
    const double t = length > 0.0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// The distance in pixels from position to what the line layer draws: its points and, where it
// does not break, the segments that join them; infinity beyond reach.
double distanceToLine(const XYChart& chart, const Layer& layer, QPointF position, double reach) {
    if (layer.dataSetCount() == 0) {
        return std::numeric_limits<double>::infinity();
    }
    const DataSet& dataSet = layer.dataSet(0);
    const Axis& xAxis = chart.xAxis();
    const double low = std::min(xAxis.valueAt(position.x() - reach), xAxis.valueAt(position.x() + reach));
    const double high = std::max(xAxis.valueAt(position.x() - reach), xAxis.valueAt(position.x() + reach));
    int first = 0;
    int end = layer.pointCount();
    if (const auto inside = layer.sortedPointsBetween(low, high, layer.pointCount())) {
        // With the point on either side: the segments into them cross the columns in reach.
        first = std::max(inside->first - 1, 0);
        end = std::min(inside->end + 1, layer.pointCount());
    }
    auto pointAt = [&](int i) -> std::optional<QPointF> {
        const double x = layer.xValue(i);
        const double y = dataSet.position(i);
        if (x == XYChart::NoValue || y == XYChart::NoValue) {
            return std::nullopt;
        }
        return QPointF(xAxis.pixelOf(x), dataSet.yAxis().pixelOf(y));
    };
    double best = std::numeric_limits<double>::infinity();
    std::optional<QPointF> previous;
    for (int i = first; i < end; ++i) {
        const std::optional<QPointF> point = pointAt(i);
        if (point) {
            best = std::min(best, distanceToSegment(position, previous.value_or(*point), *point));
        }
        previous = point;
    }
    return best;
}
} // namespace

std::optional<int> RoundTripChart::seriesNear(const CChartViewer& viewer, QPoint position) const {
    const XYChart* chart = viewer.currentChart();
    if (chart == nullptr || chart != drawnChart || !chart->isLaidOut()) {
        return std::nullopt;
    }
    // The chart's named line layers, first added first: the shown series' line, then the others'.
    std::vector<const Layer*> lineLayers;
    for (int z = chart->layerCount() - 1; z >= 0; --z) {
        const Layer& layer = chart->layerByZ(z);
        if (layer.kind() == Layer::Kind::Line && layer.dataSetCount() > 0 &&
            !layer.dataSet(0).name().isEmpty()) {
            lineLayers.push_back(&layer);
        }
    }
    std::optional<int> nearest;
    double nearestDistance = ClickReach + 0.5;
    for (std::size_t i = 0; i < lineLayers.size() && i < lineSeries.size(); ++i) {
        const double distance = distanceToLine(*chart, *lineLayers[i], QPointF(position), ClickReach);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = lineSeries[i];
        }
    }
    return nearest;
}

void RoundTripChart::OnChartClicked(CChartViewer& viewer, QPoint position) {
    if (const std::optional<int> series = seriesNear(viewer, position); series && selectSeries) {
        selectSeries(*series);
    }
}
