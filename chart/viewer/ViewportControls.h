#pragma once

#include <functional>
#include <optional>

class CChartViewer;
class QScrollBar;

// The dialog's side of the viewport: the chart scroll bar mirrors the viewport, and the scroll
// bar and the zoom and scroll commands move it. The dialog connects
//   - the viewer's viewportChanged() to OnChartViewportChanged(),
//   - the scroll bar's actionTriggered(int) to OnHScroll() and sliderReleased() to
//     onScrollBarReleased(),
//   - its zoom and scroll commands to OnZoomIn(), OnZoomOut(), OnScrollLeft(), OnScrollRight().
//
// The scroll bar works on the fixed logical range 0 .. ScrollSpan with a page that is the view
// width in those units, whatever the amount of data. Positions run from 0 to ScrollSpan - page + 1,
// which is the slider's own maximum; maximum() + page - 1 gives the logical range back.
class ViewportControls {
public:
    static constexpr int ScrollSpan = 536870911; // 2^29 - 1
    static constexpr double ZoomInRatio = 1.5;
    static constexpr double ZoomOutRatio = 0.6666666666666666;

    // drawChart builds a new chart for the viewer when a notification asks for a redraw;
    // newestSampleTime gives the send time of the newest sample, if any, for the zoom commands
    // (the viewer's wheel too) and followNewest(): a view that reaches it stays at it.
    ViewportControls(CChartViewer& viewer, QScrollBar& scrollBar, std::function<void()> drawChart,
                     std::function<std::optional<double>()> newestSampleTime = {});

    void OnChartViewportChanged();
    void OnZoomIn();
    void OnZoomOut();
    void OnScrollLeft();
    void OnScrollRight();
    // Ctrl+End: the view, at its width, ends at the newest sample, and so follows the run again.
    void followNewest();

    // The scroll bar's handler. QScrollBar emits actionTriggered with its slider position already
    // moved by its own step and the value not yet changed; the handler works from the value and
    // sets the value itself. A drag follows the slider position.
    void OnHScroll(int action);
    // The drag has ended: the view goes where the scroll bar's value says.
    void onScrollBarReleased();

private:
    // Sets the scroll bar to position (clamped into its range) and the view's left edge with it.
    void scrollTo(long long position);
    void zoomAboutPlotCentre(double ratio);

    CChartViewer& viewer;
    QScrollBar& scrollBar;
    std::function<void()> drawChart;
    std::function<std::optional<double>()> newestSampleTime;
};
