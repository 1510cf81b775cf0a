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
                if (thumb() != paintedThumb) {
                    update();
                }
            },
            Qt::QueuedConnection);
    }
}

void LazyRepaintScrollBar::paintEvent(QPaintEvent* event) {
    paintedThumb = thumb();
    QScrollBar::paintEvent(event);
}
