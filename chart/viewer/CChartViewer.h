#pragma once

#include "chart/core/ViewPortManager.h"
#include "chart/render/ChartPicture.h"
#include "chart/render/XYChart.h"

#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The chart control: shows the current chart image with its overlay at the widget's top-left
// corner (widget pixels are chart pixels), keeps the viewport, and turns the wheel and drags over
// the plot area into zooming and scrolling.
//
// Every change of the viewport ends in updateViewport(). Requests within UpdateInterval of the
// previous update are merged and carried out when the interval ends, so a burst of requests
// (a refresh tick, a drag, a wheel turn) costs one notification and at most one redraw.
// viewportChanged() is emitted synchronously from inside the update; its handler reads
// chartNeedsRedraw() and sets a new chart if one is due.
//
// Mouse moves are handled at most once per MouseMoveInterval; a move that comes sooner is held
// back and handled by a 1 ms timer with the latest pointer position. Handling a move means the
// drag scrolling first, then mouseMovePlotArea() when the pointer is over the plot area.
class CChartViewer : public QWidget {
    Q_OBJECT
public:
    enum class MouseUsage { Default, ScrollOnDrag };
    enum class Redraw { NotNeeded, Needed };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds UpdateInterval{20};
    static constexpr std::chrono::milliseconds MouseMoveInterval{10};
    static constexpr int MinimumDragDistance = 5;

    explicit CChartViewer(QWidget* parent = nullptr);
    ~CChartViewer() override;

    ViewPortManager& viewport() { return viewPort; }
    const ViewPortManager& viewport() const { return viewPort; }

    void setMouseWheelZoomRatio(double ratio); // 1 = the wheel does not zoom
    // The x value of the newest data, if any: a wheel zoom of a view that reaches it keeps it at
    // the right edge instead of under the pointer, so that the view goes on following.
    void setNewestValue(std::function<std::optional<double>()> newest) { newestValue = std::move(newest); }
    void setMouseUsage(MouseUsage usage);

    // The redraw flag OR-merges with a pending one. Within
    // UpdateInterval of the last update the request waits for the interval to end. Then:
    // validate, emit viewportChanged() synchronously, display.
    void updateViewport(Redraw redraw);
    // The merged redraw flag of the update being notified (outside a notification: the pending one).
    // Nobody sees the chart of a window hidden or minimised after it was shown: its redraws wait
    // until it shows again.
    bool chartNeedsRedraw() const;

    const XYChart* currentChart() const { return chart.get(); }
    XYChart* currentChart() { return chart.get(); }
    // Takes the chart, shows it at the top-left corner and takes its size; the viewport takes the
    // plot area's width in pixels. update: for a chart drawn over the picture of the one shown so
    // far, what changed in that picture; the window's pixels move as the picture's did, and only
    // the parts drawn anew and both charts' overlays are painted again.
    void setChart(std::unique_ptr<XYChart> newChart, std::optional<PictureUpdate> update = std::nullopt);
    void updateDisplay(); // shows the current chart and its overlay again
    // Shows the current chart's overlay again after it was drawn anew, where it held a drawing
    // before (drawnBefore) and where it holds one now: the chart under it has not changed.
    void updateOverlay(const QRegion& drawnBefore);

    int plotAreaMouseX() const; // last pointer x, clamped into the plot area
    // Where the keyboard put the cursor: taken as the pointer's column until the pointer moves.
    void setPlotAreaMouseX(int x) { pointerPosition.setX(x); }
    bool isMouseMoveNotificationInProgress() const { return mouseMoveInProgress; }

    // The time source of the update interval and the mouse-move rate limit; steady_clock::now
    // unless a test injects its own.
    void setClock(Clock clock);

    QSize sizeHint() const override;

    // The keys that move the track cursor while the chart has the focus.
    enum class CursorKey { Previous, Next, First, Last };

Q_SIGNALS:
    void cursorKeyPressed(CChartViewer::CursorKey key);
    void viewportChanged();
    void mouseMovePlotArea();
    // The left button was pressed and let go over the plot area without a drag in between.
    void plotAreaClicked(QPoint position);
    // A drag with Shift held chose the stretch of the x axis from `from` to `to` (from < to).
    void spanSelected(double from, double to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // A new palette (the desktop switched between light and dark) asks for a redraw.
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool isSeen() const;
    void releaseHeldRedraw();
    bool insideUpdateInterval() const;
    void scheduleUpdate();
    void onUpdateTimer();
    void carryOutUpdate();

    void onMouseMoveTimer();
    void handleMouseMove();
    void endPress(); // the left button is up: no drag goes on
    bool isOverPlotArea(QPoint position) const;
    int plotWidth() const;

    ViewPortManager viewPort;
    std::unique_ptr<XYChart> chart;
    double wheelZoomRatio = 1.0;
    std::function<std::optional<double>()> newestValue;
    MouseUsage usage = MouseUsage::Default;
    Clock now = &std::chrono::steady_clock::now;

    // Update request state: what is waiting, and what the running notification carries.
    bool updatePending = false;
    bool pendingRedraw = false;
    bool updateInProgress = false;
    bool notifiedRedraw = false;
    // A redraw that waits for the window to show again.
    bool redrawHeld = false;
    QObject* watchedWindow = nullptr;
    // Whether the display was asked to show a change since the last notification began.
    bool displayUpdated = false;
    std::optional<std::chrono::steady_clock::time_point> lastUpdateEnd;
    QTimer updateTimer;

    // Mouse state. pointerPosition is the latest seen, also while a move is held back.
    QPoint pointerPosition;
    bool leftButtonDown = false;
    bool dragArmed = false; // the press was over the plot area with drag scrolling on
    bool dragging = false;
    // A press with Shift over the plot area selects a stretch instead: shaded while it is dragged.
    bool selecting = false;
    std::optional<QRect> selection;
    QPoint pressPosition;
    double pressLeft = 0.0;
    bool mouseMoveInProgress = false;
    std::optional<std::chrono::steady_clock::time_point> lastMoveHandled;
    QTimer mouseMoveTimer;
};
