#include "chart/viewer/CChartViewer.h"

#include "chart/core/WheelZoom.h"
#include "chart/render/PainterBands.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOption>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::chrono::milliseconds MouseMoveTimerPeriod{1};

// Milliseconds left until `end`, rounded up so that the timer never fires early, and at least 1.
int millisecondsUntil(std::chrono::steady_clock::time_point end,
                      std::chrono::steady_clock::time_point current) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - current);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
}

// A screen reader meets the viewer as a chart, named and described by its owner.
QAccessibleInterface* chartAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("CChartViewer") && object != nullptr && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Chart);
    }
    return nullptr;
}

} // namespace

CChartViewer::CChartViewer(QWidget* parent) : QWidget(parent) {
    QAccessible::installFactory(&chartAccessible);
    setMouseTracking(true);
    updateTimer.setSingleShot(true);
    updateTimer.setTimerType(Qt::PreciseTimer);
    connect(&updateTimer, &QTimer::timeout, this, &CChartViewer::onUpdateTimer);
    mouseMoveTimer.setInterval(MouseMoveTimerPeriod);
    mouseMoveTimer.setTimerType(Qt::PreciseTimer);
    connect(&mouseMoveTimer, &QTimer::timeout, this, &CChartViewer::onMouseMoveTimer);
}

CChartViewer::~CChartViewer() = default;

void CChartViewer::setMouseWheelZoomRatio(double ratio) {
    wheelZoomRatio = ratio;
}

void CChartViewer::setMouseUsage(MouseUsage newUsage) {
    usage = newUsage;
}

void CChartViewer::setClock(Clock clock) {
    now = clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now);
}

// ---- viewport update requests -----------------------------------------------------------------

void CChartViewer::updateViewport(Redraw redraw) {
    pendingRedraw = pendingRedraw || redraw == Redraw::Needed;
    updatePending = true;
    // A request made by the viewport-changed handler itself waits for the next interval, so the
    // handler never runs inside itself.
    if (updateInProgress || insideUpdateInterval()) {
        scheduleUpdate();
        return;
    }
    carryOutUpdate();
}

bool CChartViewer::chartNeedsRedraw() const {
    return updateInProgress ? notifiedRedraw : pendingRedraw;
}

bool CChartViewer::isSeen() const {
    const QWidget* shownIn = window();
    // A window never shown yet is being set up: its chart is drawn for when it shows.
    const bool hidden = shownIn->isHidden() && shownIn->testAttribute(Qt::WA_WState_ExplicitShowHide);
    return !hidden && !shownIn->isMinimized();
}

void CChartViewer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window's state changes (minimised, restored) reach the window, not this widget.
    if (watchedWindow != window()) {
        if (watchedWindow != nullptr) {
            watchedWindow->removeEventFilter(this);
        }
        watchedWindow = window();
        watchedWindow->installEventFilter(this);
    }
    releaseHeldRedraw();
}

bool CChartViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow && event->type() == QEvent::WindowStateChange) {
        releaseHeldRedraw();
    }
    return QWidget::eventFilter(watched, event);
}

// The window shows again: the chart it shows is drawn at once, not after the update interval.
void CChartViewer::releaseHeldRedraw() {
    if (!redrawHeld || !isSeen()) {
        return;
    }
    redrawHeld = false;
    pendingRedraw = true;
    updatePending = true;
    if (updateInProgress) {
        scheduleUpdate();
    } else {
        carryOutUpdate();
    }
}

bool CChartViewer::insideUpdateInterval() const {
    return lastUpdateEnd && now() - *lastUpdateEnd < UpdateInterval;
}

void CChartViewer::scheduleUpdate() {
    if (updateTimer.isActive() || updateInProgress) {
        // A running update schedules what is still pending when it ends.
        return;
    }
    const int wait = lastUpdateEnd ? millisecondsUntil(*lastUpdateEnd + UpdateInterval, now()) : 1;
    updateTimer.start(wait);
}

void CChartViewer::onUpdateTimer() {
    if (!updatePending) {
        return;
    }
    if (insideUpdateInterval()) {
        scheduleUpdate();
        return;
    }
    carryOutUpdate();
}

// Every pending request is carried out, also one that asks for no redraw: the notification is what brings the
// scroll bar in line with a range that has grown.
void CChartViewer::carryOutUpdate() {
    updateTimer.stop();
    redrawHeld = redrawHeld || (pendingRedraw && !isSeen());
    notifiedRedraw = pendingRedraw && !redrawHeld;
    pendingRedraw = false;
    updatePending = false;

    updateInProgress = true;
    displayUpdated = false;
    viewPort.validate();
    Q_EMIT viewportChanged();
    // A handler that gave a new chart has asked for what it changed to be shown; showing all of
    // it again would copy the whole chart onto the window each time.
    if (!displayUpdated) {
        updateDisplay();
    }
    updateInProgress = false;
    notifiedRedraw = false;

    lastUpdateEnd = now();
    if (updatePending) {
        scheduleUpdate();
    }
}

// ---- chart and display ------------------------------------------------------------------------

void CChartViewer::setChart(std::unique_ptr<XYChart> newChart, std::optional<PictureUpdate> update) {
    // A chart that follows a run changes in a strip at its newest points and where the cursor
    // moves, and its picture moves by whole pixels; copying the rest onto the window again would
    // cost more than drawing the chart.
    QRegion changed;
    const bool inPlace = update && chart && newChart && chart->width() == newChart->width() &&
                         chart->height() == newChart->height();
    if (inPlace) {
        const QRegion overlayBefore = chart->overlayDrawn();
        changed = update->drawn.united(overlayBefore).united(newChart->overlayDrawn());
        // The window's pixels move with the picture, the cursor drawn over it too.
        changed += overlayBefore.translated(-update->moved, 0).intersected(update->movedArea);
    }
    chart = std::move(newChart);
    if (chart) {
        viewPort.setPlotPixels(chart->plotAreaRight() - chart->plotAreaLeft());
        resize(chart->width(), chart->height());
        updateGeometry();
    }
    // An opaque chart covers every pixel of the viewer, so what lies behind it is not painted
    // first; that costs as much as the chart itself.
    setAttribute(Qt::WA_OpaquePaintEvent, chart && ChartColour::isOpaque(chart->background()));
    if (inPlace) {
        if (update->moved > 0) {
            scroll(-update->moved, 0, update->movedArea);
        }
        this->update(changed);
        displayUpdated = true;
    } else {
        updateDisplay();
    }
}

void CChartViewer::updateDisplay() {
    update();
    displayUpdated = true;
}

void CChartViewer::updateOverlay(const QRegion& drawnBefore) {
    if (chart == nullptr) {
        updateDisplay();
        return;
    }
    update(drawnBefore.united(chart->overlayDrawn()));
    displayUpdated = true;
}

QSize CChartViewer::sizeHint() const {
    return chart ? QSize(chart->width(), chart->height()) : QWidget::sizeHint();
}

void CChartViewer::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect chartArea =
        chart && !chart->image().isNull() ? QRect(0, 0, chart->width(), chart->height()) : QRect();
    // Between a resize and the chart drawn for it, the viewer may be larger than its chart, and
    // Qt has painted nothing behind it.
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        for (const QRect& uncovered : event->region().subtracted(chartArea)) {
            painter.fillRect(uncovered, palette().window());
        }
    }
    if (chartArea.isEmpty()) {
        return;
    }
    // An opaque chart is copied rather than blended, and of the overlay only the part that holds
    // a drawing is blended over it: both images cover the whole widget, which is most of a window.
    // The parts of an update (a strip and two cursors) are copied one by one, not their bounds.
    // The chart is drawn at the widget's size and scaled onto a window of a higher pixel ratio,
    // whose rows are what the painter counts.
    const double devicePixelRatio = painter.device()->devicePixelRatioF();
    for (const QRect& part : event->region()) {
        const QRect exposed = part.intersected(chartArea);
        if (exposed.isEmpty()) {
            continue;
        }
        painter.setCompositionMode(ChartColour::isOpaque(chart->background())
                                       ? QPainter::CompositionMode_Source
                                       : QPainter::CompositionMode_SourceOver);
        forEachPainterBand(
            exposed, [&](const QRect& band) { painter.drawImage(band, chart->image(), band); },
            devicePixelRatio);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const QRect& overlay : chart->overlayDrawn().intersected(exposed)) {
            forEachPainterBand(
                overlay, [&](const QRect& band) { painter.drawImage(band, chart->overlay(), band); },
                devicePixelRatio);
        }
    }
    if (selection) {
        painter.fillRect(*selection, QColor(0x33, 0x66, 0xCC, 0x50));
    }
    // Only a chart that has the keyboard shows it, with the desktop's own focus frame.
    if (hasFocus()) {
        QStyleOptionFocusRect focusFrame;
        focusFrame.initFrom(this);
        focusFrame.rect = QRect(0, 0, chart->width(), chart->height());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focusFrame, &painter, this);
    }
}

void CChartViewer::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        std::optional<CursorKey> key;
        switch (event->key()) {
        case Qt::Key_Left:
            key = CursorKey::Previous;
            break;
        case Qt::Key_Right:
            key = CursorKey::Next;
            break;
        case Qt::Key_Home:
            key = CursorKey::First;
            break;
        case Qt::Key_End:
            key = CursorKey::Last;
            break;
        default:
            break;
        }
        if (key) {
            event->accept();
            Q_EMIT cursorKeyPressed(*key);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// ---- mouse ------------------------------------------------------------------------------------

int CChartViewer::plotWidth() const {
    return chart ? chart->plotAreaRight() - chart->plotAreaLeft() : 0;
}

bool CChartViewer::isOverPlotArea(QPoint position) const {
    return chart && position.x() >= chart->plotAreaLeft() && position.x() <= chart->plotAreaRight() &&
           position.y() >= chart->plotAreaTop() && position.y() <= chart->plotAreaBottom();
}

int CChartViewer::plotAreaMouseX() const {
    if (!chart) {
        return pointerPosition.x();
    }
    return std::clamp(pointerPosition.x(), chart->plotAreaLeft(),
                      std::max(chart->plotAreaLeft(), chart->plotAreaRight()));
}

void CChartViewer::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        updateViewport(Redraw::Needed);
    }
    QWidget::changeEvent(event);
}

void CChartViewer::wheelEvent(QWheelEvent* event) {
    const QPoint position = event->position().toPoint();
    const int delta = event->angleDelta().y();
    if (wheelZoomRatio == 1.0 || !(wheelZoomRatio > 0.0) || delta == 0 || !isOverPlotArea(position)) {
        event->ignore();
        return;
    }
    event->accept();
    // Forward narrows the view, by one step per notch and by part of a step for a finer delta.
    const double ratio = ::wheelZoomRatio(wheelZoomRatio, delta);
    const std::optional<double> newest = newestValue ? newestValue() : std::nullopt;
    const bool following = newest && viewPort.reachesValue(*newest);
    if (viewPort.zoomKeepingPoint(position.x(), chart->plotAreaLeft(), plotWidth(), ratio)) {
        if (following) {
            viewPort.anchorAtValue(*newest);
        }
        updateViewport(Redraw::Needed);
    }
}

void CChartViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pointerPosition = event->position().toPoint();
    leftButtonDown = true;
    dragging = false;
    pressPosition = pointerPosition;
    pressLeft = viewPort.viewportLeft();
    // Qt grabs the mouse for the widget while the button is held, so the drag goes on outside it.
    selecting = event->modifiers().testFlag(Qt::ShiftModifier) && isOverPlotArea(pointerPosition);
    dragArmed = !selecting && usage == MouseUsage::ScrollOnDrag && isOverPlotArea(pointerPosition);
    event->accept();
}

void CChartViewer::mouseMoveEvent(QMouseEvent* event) {
    pointerPosition = event->position().toPoint();
    // The release can go astray when another window takes the pointer mid-drag; without this the
    // chart would go on scrolling under a pointer whose button is up.
    if (leftButtonDown && !event->buttons().testFlag(Qt::LeftButton)) {
        endPress();
    }
    if (mouseMoveTimer.isActive()) {
        return; // the timer handles the latest position
    }
    if (lastMoveHandled && now() - *lastMoveHandled < MouseMoveInterval) {
        mouseMoveTimer.start();
        return;
    }
    handleMouseMove();
}

void CChartViewer::onMouseMoveTimer() {
    if (lastMoveHandled && now() - *lastMoveHandled < MouseMoveInterval) {
        return;
    }
    mouseMoveTimer.stop();
    handleMouseMove();
}

void CChartViewer::handleMouseMove() {
    lastMoveHandled = now();
    mouseMoveInProgress = true;
    if (leftButtonDown && selecting && chart) {
        const int left = std::clamp(std::min(pressPosition.x(), pointerPosition.x()), chart->plotAreaLeft(),
                                    chart->plotAreaRight());
        const int right = std::clamp(std::max(pressPosition.x(), pointerPosition.x()), chart->plotAreaLeft(),
                                     chart->plotAreaRight());
        const QRect shaded(QPoint(left, chart->plotAreaTop()), QPoint(right, chart->plotAreaBottom()));
        update(selection ? shaded.united(*selection) : shaded);
        selection = shaded;
    }
    if (leftButtonDown && dragArmed) {
        const int moved = pointerPosition.x() - pressPosition.x();
        if (!dragging && std::abs(moved) >= MinimumDragDistance) {
            dragging = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (dragging && viewPort.dragTo(pressLeft, moved, plotWidth())) {
            updateViewport(Redraw::Needed);
        }
    }
    if (isOverPlotArea(pointerPosition)) {
        Q_EMIT mouseMovePlotArea();
    }
    mouseMoveInProgress = false;
}

void CChartViewer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !leftButtonDown) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A move still held back is handled now, so the drag ends where the pointer last was.
    if (mouseMoveTimer.isActive()) {
        mouseMoveTimer.stop();
        handleMouseMove();
    }
    const QPoint position = event->position().toPoint();
    const bool clicked = !dragging && isOverPlotArea(pressPosition) && isOverPlotArea(position) &&
                         (position - pressPosition).manhattanLength() < MinimumDragDistance;
    const std::optional<QRect> selected = selection;
    const bool wasSelecting = selecting;
    endPress();
    event->accept();
    if (wasSelecting) {
        if (selected && selected->width() > MinimumDragDistance && chart && chart->isLaidOut()) {
            Q_EMIT spanSelected(chart->xAxis().valueAt(selected->left()),
                                chart->xAxis().valueAt(selected->right() + 1));
        }
        return;
    }
    if (clicked) {
        Q_EMIT plotAreaClicked(position);
    }
}

void CChartViewer::endPress() {
    leftButtonDown = false;
    if (selection) {
        update(*selection);
    }
    selecting = false;
    selection.reset();
    dragArmed = false;
    dragging = false;
    unsetCursor();
}
