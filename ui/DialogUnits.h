#pragma once

#include <QRect>

// Converts dialog-template units to pixels. A horizontal unit is a quarter of the base width and a
// vertical unit an eighth of the base height; the base is fixed at 6 × 13 pixels at 96 dpi and
// scales with the screen's logical DPI, so the window keeps its proportions whatever font the
// controls end up with.
class DialogUnits {
public:
    static constexpr double ReferenceDpi = 96.0;
    static constexpr int BaseWidth = 6;
    static constexpr int BaseHeight = 13;

    explicit DialogUnits(double logicalDpi = ReferenceDpi);

    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    // Edges are mapped one by one, so controls that touch in units still touch in pixels.
    QRect toPixels(int x, int y, int width, int height) const;
    QSize toPixels(int width, int height) const;

private:
    double scale = 1.0;
};
