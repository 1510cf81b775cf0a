#pragma once

#include <QRect>
#include <QRegion>
#include <QScrollBar>

// A scroll bar that paints itself again only when its thumb moves or changes length. A plain
// QScrollBar repaints all of itself for every change of its range, page or value, and a chart that
// follows a run changes them on every redraw: the style then draws the whole bar again, as wide as
// the window, for a thumb that moves by a fraction of a pixel, less the longer the run. Everything
// else (hovering, pressing, enabling, resizing) repaints as usual.
//
// A thumb that moves repaints where it was and where it is; with a style that draws it alike along
// its length (Fusion), only about its ends that moved. Styles may draw the rest of the bar
// differently when there is nothing to scroll or when the thumb reaches an end: then all of it is
// repainted.
class LazyRepaintScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit LazyRepaintScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect thumb() const;
    int ends() const;
    // Where the bar's picture changes when its thumb moves from before to after.
    QRegion changedByThumb(const QRect& before, const QRect& after) const;

    // The thumb and its ends as last painted; a null rectangle before the first paint.
    QRect paintedThumb;
    int paintedEnds = 0;
    bool thumbCheckPending = false;
};
