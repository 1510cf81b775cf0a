/*
 * Keeps the track cursor on a sample through two kinds of redraw. drawChart() builds and renders a
 * new chart, while mouse moves and cursor keys redraw just the overlay of the chart shown. Both go
 * through drawCursor(), which records the sample in cursorTime. trackFollowsNewest decides whether
 * the next full redraw puts the cursor at the right end or back in the column it was left in.
 */
#include "chart/roundtrip/RoundTripChart.h"

#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"
#include "chart/viewer/CChartViewer.h"

#include <QPalette>
#include <algorithm>

void RoundTripChart::drawChart(CChartViewer& viewer, const SeriesView& series, QSize size) {
    const ViewPortManager& viewport = viewer.viewport();
    const double viewStart = viewport.valueAtViewportPosition(viewport.viewportLeft());
    const double viewEnd =
        viewport.valueAtViewportPosition(viewport.viewportLeft() + viewport.viewportWidth());
    if (series.sampleCount >= 1) {
        newestSampleTime = series.sampleTimes[series.sampleCount - 1];
    }
    // A desktop whose windows are darker than their text is a dark one.
    const QPalette& palette = viewer.palette();
    options.colours =
        palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
            ? PlotOptions::Colours::Dark
            : PlotOptions::Colours::Light;
    auto chart = RoundTripPlot::make(series, viewStart, viewEnd, size, recycler, minimumValueStep, options);
    // While the view stands still (the first minute of a run, a view kept on the past), the new
    // chart differs from the one shown only at its newest points: only they are drawn.
    std::optional<PictureUpdate> redrawn;
    // Rendering comes before any cursor work, since the chart gives no pixel positions until it is
    // laid out. With no chart shown, `redrawn` stays empty.
    if (XYChart* shown = viewer.currentChart()) {
        redrawn = ChartRenderer::renderOver(*chart, *shown);
    } else {
        ChartRenderer::render(*chart);
    }
    // During a mouse move the notification handler draws the cursor, on this chart.
    if (pendingCursorTime) {
        // A time can be turned into a column only now that the new view is laid out. It is used
        // once; later redraws keep the column.
        viewer.setPlotAreaMouseX(chart->pixelXOfValue(*pendingCursorTime));
        pendingCursorTime.reset();
    }
    if (!viewer.isMouseMoveNotificationInProgress()) {
        // The chart's width lies just right of the plot (400 against a right edge of 399), so it
        // stands for the sample furthest right.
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
    const double value = drawTrackCursor(chart, pixelX, options.colours, bandText, wallClockZero);
    // NoValue gives NoPixel, left of everything, so a cursor that found no sample is forgotten, as
    // is one on a sample left of the plot.
    cursorTime = chart.pixelXOfValue(value) >= chart.plotAreaLeft() ? std::optional(value) : std::nullopt;
    return value;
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
