#pragma once

// CONTRACT (minimal): what the viewer control and the dialog need from a built chart. The
// rendering side owns this class and grows it (layers, axes, queries for the track cursor).
#include <QImage>

class XYChart {
public:
    int width() const;
    int height() const;
    // Plot-area bounds in chart pixels: left x, right x, top y, bottom y.
    int plotAreaLeft() const;
    int plotAreaRight() const;
    int plotAreaTop() const;
    int plotAreaBottom() const;

    // The rendered chart, and the transparent overlay layer drawn above it.
    const QImage& image() const;
    const QImage& overlay() const;
};
