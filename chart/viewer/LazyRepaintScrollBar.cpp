#include "chart/viewer/LazyRepaintScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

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
                // The style's outline and shadow of the thumb may reach a pixel or two beyond it.
                constexpr int Reach = 2;
                update(now.united(paintedThumb).adjusted(-Reach, -Reach, Reach, Reach));
            },
            Qt::QueuedConnection);
    }
}

void LazyRepaintScrollBar::paintEvent(QPaintEvent* event) {
    paintedThumb = thumb();
    paintedEnds = ends();
    QScrollBar::paintEvent(event);
}
