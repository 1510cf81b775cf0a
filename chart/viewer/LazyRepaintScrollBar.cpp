#include "chart/viewer/LazyRepaintScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cstdlib>

LazyRepaintScrollBar::LazyRepaintScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

QRect LazyRepaintScrollBar::thumb() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

// Nothing to scroll, the thumb at the start, the thumb at the end: one bit each.
int LazyRepaintScrollBar::ends() const {
    return (minimum() == maximum() ? 1 : 0) | (sliderPosition() == minimum() ? 2 : 0) |
           (sliderPosition() == maximum() ? 4 : 0);
}

void LazyRepaintScrollBar::sliderChange(SliderChange change) {
    // Range, page and value show only through the thumb; an orientation change redraws it all.
    if (change == SliderOrientationChange || paintedThumb.isNull()) {
        QScrollBar::sliderChange(change);
        return;
    }
    // Range, page and value are set one after the other, and the thumb between them may stand
    // anywhere (a range that grows before the value follows it moves the thumb back): only where
    // they leave it counts, once the caller is done.
    if (!thumbCheckPending) {
        thumbCheckPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                thumbCheckPending = false;
                const QRect now = thumb();
                if (now == paintedThumb) {
                    return;
                }
                if (ends() != paintedEnds) {
                    update();
                    return;
                }
                update(changedByThumb(paintedThumb, now));
            },
            Qt::QueuedConnection);
    }
}

QRegion LazyRepaintScrollBar::changedByThumb(const QRect& before, const QRect& after) const {
    // The style's outline and shadow of the thumb may reach a pixel or two beyond it.
    constexpr int Reach = 2;
    // Fusion draws the groove and the thumb alike all along the bar (its gradients run across
    // it): only about the thumb's ends that moved does the picture change. A thumb that shrinks
    // by a pixel as the run grows then repaints a few pixels, not all of its length.
    if (style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        return before.united(after).adjusted(-Reach, -Reach, Reach, Reach);
    }
    const bool horizontal = orientation() == Qt::Horizontal;
    const auto about = [&](int from, int to) {
        const int low = std::min(from, to) - Reach;
        const int length = std::abs(to - from) + 1 + 2 * Reach;
        return horizontal ? QRect(low, 0, length, height()) : QRect(0, low, width(), length);
    };
    QRegion changed;
    if (horizontal ? before.left() != after.left() : before.top() != after.top()) {
        changed += horizontal ? about(before.left(), after.left()) : about(before.top(), after.top());
    }
    if (horizontal ? before.right() != after.right() : before.bottom() != after.bottom()) {
        changed += horizontal ? about(before.right(), after.right()) : about(before.bottom(), after.bottom());
    }
    return changed;
}

void LazyRepaintScrollBar::paintEvent(QPaintEvent* event) {
    paintedThumb = thumb();
    paintedEnds = ends();
    QScrollBar::paintEvent(event);
}
