#pragma once

#include <QRect>
#include <QScrollBar>

// A scroll bar that paints itself again only when its thumb moves or changes length. A plain
// QScrollBar repaints all of itself for every change of its range, page or value, and a chart that
// follows a run changes them on every redraw: the style then draws the whole bar again, as wide as
// the window, for a thumb that moves by a fraction of a pixel, less the longer the run. Everything
// else (hovering, pressing, enabling, resizing) repaints as usual.
class LazyRepaintScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit LazyRepaintScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect thumb() const;

    // The thumb as last painted; a null rectangle before the first paint.
    QRect paintedThumb;
    bool thumbCheckPending = false;
};
