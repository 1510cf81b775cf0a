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
    if (change != SliderOrientationChange && !paintedThumb.isNull() && thumb() == paintedThumb) {
        return;
    }
    QScrollBar::sliderChange(change);
}

void LazyRepaintScrollBar::paintEvent(QPaintEvent* event) {
    paintedThumb = thumb();
    QScrollBar::paintEvent(event);
}
