#pragma once

#include "chart/render/Colour.h"

#include <QImage>
#include <QRect>
#include <vector>

// Fills many small rectangles of one colour straight into a premultiplied ARGB image, blending
// source-over, clipped to a rectangle. QPainter sends every fill taller than a few dozen rows to
// its thread pool; for thousands of thin rectangles (a dense line's column spans, band edges) that
// costs far more than the pixels themselves.
class RectBlender {
public:
    RectBlender(QImage& image, const QRect& clip);

    void fill(const std::vector<QRect>& rects, Colour colour);
    void fill(const QRect& rect, Colour colour);

private:
    QImage& image_;
    QRect clip_;
};
