#include "chart/viewer/ViewportControls.h"

#include "chart/viewer/CChartViewer.h"

#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// A page of p units leaves p - 1 units of the logical range that the thumb's left end cannot reach.
int unreachableEnd(int page) {
    return std::max(page - 1, 0);
}

int lineStep(int page) {
    return page > 10 ? page / 10 : 1;
}

} // namespace

ViewportControls::ViewportControls(CChartViewer& chartViewer, QScrollBar& chartScrollBar,
                                   std::function<void()> drawChartRoutine,
                                   std::function<std::optional<double>()> newestSample)
    : viewer(chartViewer), scrollBar(chartScrollBar), drawChart(std::move(drawChartRoutine)),
      newestSampleTime(std::move(newestSample)) {
    viewer.setNewestValue(newestSampleTime);
}

void ViewportControls::OnChartViewportChanged() {
    const ViewPortManager& viewport = viewer.viewport();
    const bool narrowerThanRange = viewport.viewportWidth() < 1.0;
    scrollBar.setEnabled(narrowerThanRange);
    if (!narrowerThanRange) {
        // Nothing to scroll: a disabled bar draws no thumb, as native disabled bars don't. A
        // disabled bar takes no input, so the values it drops are never read.
        scrollBar.setRange(0, 0);
    } else {
        const int page = static_cast<int>(std::ceil(ScrollSpan * viewport.viewportWidth()));
        const int maximum = ScrollSpan - unreachableEnd(page);
        // A view at the end of the range, as one that follows a run is, puts the thumb at the
        // end: rounded from the left edge, it would stand a unit before it on every other update,
        // and a thumb that leaves an end repaints the whole bar.
        const bool atEnd = viewport.viewportLeft() + viewport.viewportWidth() >= 1.0 - 1e-12;
        const int position = atEnd ? maximum : static_cast<int>(ScrollSpan * viewport.viewportLeft() + 0.5);
        scrollBar.setRange(0, maximum);
        scrollBar.setPageStep(page);
        scrollBar.setSingleStep(lineStep(page));
        scrollBar.setValue(position);
    }
    if (viewer.chartNeedsRedraw() && drawChart) {
        drawChart();
    }
}

void ViewportControls::OnHScroll(int action) {
    const int page = scrollBar.pageStep();
    // Wide enough for position + page at the top of the range.
    long long position = scrollBar.value();
    switch (static_cast<QAbstractSlider::SliderAction>(action)) {
    case QAbstractSlider::SliderSingleStepSub:
        position -= lineStep(page);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        position += lineStep(page);
        break;
    case QAbstractSlider::SliderPageStepSub:
        position -= page;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        position += page;
        break;
    case QAbstractSlider::SliderToMinimum:
        position = scrollBar.minimum();
        break;
    case QAbstractSlider::SliderToMaximum:
        position = scrollBar.maximum() + unreachableEnd(page);
        break;
    case QAbstractSlider::SliderMove:
        position = scrollBar.sliderPosition();
        break;
    case QAbstractSlider::SliderNoAction:
        return;
    }
    scrollTo(position);
}

void ViewportControls::onScrollBarReleased() {
    scrollTo(scrollBar.value());
}

void ViewportControls::scrollTo(long long position) {
    const int minimum = scrollBar.minimum();
    const int maximum = scrollBar.maximum() + unreachableEnd(scrollBar.pageStep());
    position = std::clamp<long long>(position, minimum, maximum);
    scrollBar.setValue(static_cast<int>(position));

    if (maximum <= minimum) {
        return;
    }
    // A position past maximum - page gives a left past 1 - width; the update's validation pulls it
    // back, and the notification puts the scroll bar in line again.
    const double newLeft = static_cast<double>(position - minimum) / (maximum - minimum);
    if (newLeft != viewer.viewport().viewportLeft()) {
        viewer.viewport().setViewportLeft(newLeft);
        viewer.updateViewport(CChartViewer::Redraw::Needed);
    }
}

void ViewportControls::zoomAboutPlotCentre(double ratio) {
    const XYChart* chart = viewer.currentChart();
    if (!chart) {
        return;
    }
    // The zoom is horizontal, so only the centre's x matters.
    const int centreX = (chart->plotAreaLeft() + chart->plotAreaRight()) / 2;
    ViewPortManager& viewport = viewer.viewport();
    const std::optional<double> newest = newestSampleTime ? newestSampleTime() : std::nullopt;
    // A view that follows the run keeps the newest sample at its right edge, and so keeps following.
    const bool following = newest && viewport.reachesValue(*newest);
    viewport.zoomAboutPoint(centreX, chart->plotAreaLeft(), chart->plotAreaRight() - chart->plotAreaLeft(),
                            ratio);
    // While the data do not fill the range yet (the first minute of a run), the centre may lie
    // where there are no data at all: a view reaching past the newest sample ends there instead,
    // or starts with the data.
    if (newest && (following || viewport.valueAtViewportPosition(viewport.viewportLeft() +
                                                                 viewport.viewportWidth()) > *newest)) {
        viewport.anchorAtValue(*newest);
    }
    viewer.updateViewport(CChartViewer::Redraw::Needed);
}

void ViewportControls::OnZoomIn() {
    zoomAboutPlotCentre(ZoomInRatio);
}

void ViewportControls::OnZoomOut() {
    zoomAboutPlotCentre(ZoomOutRatio);
}

void ViewportControls::OnScrollLeft() {
    ViewPortManager& viewport = viewer.viewport();
    viewport.setViewportLeft(std::max(viewport.viewportLeft() - viewport.viewportWidth() / 10, 0.0));
    viewer.updateViewport(CChartViewer::Redraw::Needed);
}

void ViewportControls::OnScrollRight() {
    ViewPortManager& viewport = viewer.viewport();
    viewport.setViewportLeft(
        std::min(viewport.viewportLeft() + viewport.viewportWidth() / 10, 1.0 - viewport.viewportWidth()));
    viewer.updateViewport(CChartViewer::Redraw::Needed);
}

void ViewportControls::followNewest() {
    const std::optional<double> newest = newestSampleTime ? newestSampleTime() : std::nullopt;
    if (!newest) {
        return;
    }
    viewer.viewport().anchorAtValue(*newest);
    viewer.updateViewport(CChartViewer::Redraw::Needed);
}
