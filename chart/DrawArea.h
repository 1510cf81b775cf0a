#pragma once

#include "chart/Colour.h"
#include "chart/TTFText.h"

#include <QImage>
#include <QString>

// A drawing surface on an image: the chart's overlay layer. Every call draws at once; what falls
// outside the image is not drawn.
class DrawArea {
public:
    explicit DrawArea(QImage& image) : image_(image) {}

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

    // Makes the area transparent; an area with nothing drawn since the last clear is left alone.
    void clear();
    // The area's image was made transparent by its owner.
    void markClear() { drawnSinceClear_ = false; }
    // A 1-pixel vertical line at x from y1 to y2, both included.
    void vline(int y1, int y2, int x, Colour colour);
    // A filled ellipse centred at (x, y) with radii rx and ry; the outline is drawn over the fill.
    void circle(int x, int y, int rx, int ry, Colour edgeColour, Colour fillColour);
    // Lays out a mark-up text in a font file at a size in points, for drawing on this area.
    TTFText text(const QString& markup, const QString& fontFile, double pointSize);

private:
    QImage& image_;
    bool drawnSinceClear_ = true;
};
