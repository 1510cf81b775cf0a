#pragma once

#include "chart/render/Colour.h"
#include "chart/render/TTFText.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

// A drawing surface on an image: the chart's overlay layer. Every call draws at once; what falls
// outside the image is not drawn. The area remembers the rectangles it has drawn in, so that
// clearing and showing a cursor cost its line, dot and labels rather than the whole image or
// their bounds, a box the height of the plot.
class DrawArea {
public:
    // image: of 32 bits a pixel, as a chart's overlay (ARGB32_Premultiplied).
    explicit DrawArea(QImage& image) : image_(image) {}

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    QImage& image();

    // Makes the area transparent again.
    void clear();
    // The image was replaced by one that may differ from transparent within drawn.
    void setDrawn(const QRegion& drawn) { drawn_ = drawn; }
    const QRegion& drawn() const { return drawn_; }
    // A 1-pixel vertical line at x from y1 to y2, both included.
    void vline(int y1, int y2, int x, Colour colour);
    // A filled ellipse centred at (x, y) with radii rx and ry; the outline is drawn over the fill.
    void circle(int x, int y, int rx, int ry, Colour edgeColour, Colour fillColour);
    // Lays out a label in a font file at a size in points, for drawing on this area.
    TTFText text(const LabelBox& label, const QString& fontFile, double pointSize);
    // Draws a text laid out for this area.
    void drawText(const TTFText& text, int x, int y, Colour colour, int alignment);

private:
    QImage& image_;
    QRegion drawn_; // holds every pixel drawn since the last clear, within the image
};
