#include "chart/roundtrip/RoundTripChart.h"

#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"
#include "chart/viewer/CChartViewer.h"

void RoundTripChart::drawChart(CChartViewer& viewer, const SeriesView& series, QSize size) {
    const ViewPortManager& viewport = viewer.viewport();
    const double viewStart = viewport.valueAtViewportPosition(viewport.viewportLeft());
    const double viewEnd =
        viewport.valueAtViewportPosition(viewport.viewportLeft() + viewport.viewportWidth());
    if (series.sampleCount >= 1) {
        newestSampleTime = series.sampleTimes[series.sampleCount - 1];
    }
    auto chart = RoundTripPlot::make(series, viewStart, viewEnd, size, recycler);
    // During a mouse move the notification handler draws the cursor, on this chart.
    if (!viewer.isMouseMoveNotificationInProgress()) {
        drawTrackCursor(*chart, trackFollowsNewest ? chart->width() : viewer.plotAreaMouseX());
    }
    viewer.setChart(std::move(chart));
}

void RoundTripChart::OnChartMouseMovePlotArea(CChartViewer& viewer, const SeriesView& series) {
    XYChart* chart = viewer.currentChart();
    if (chart == nullptr) {
        return;
    }
    const double value = drawTrackCursor(*chart, viewer.plotAreaMouseX());
    trackFollowsNewest = series.sampleCount <= 0 || value == newestSampleTime;
    viewer.updateDisplay();
}
