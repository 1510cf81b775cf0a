#pragma once

#include <QImage>
#include <QRect>

class XYChart;

// Draws an XY chart into its image, back to front: chart background and border, plot area
// background, grid lines, the layers (clipped to the plot area, the layer added last first), axis
// lines and ticks, then the axis labels.
class ChartRenderer {
public:
    // Lays the chart out and draws it; everything in its image is overwritten.
    static void render(XYChart& chart);
    // Lays the chart out and draws it over the picture of `shown`, the rendered chart it
    // replaces, which gives that picture up: where the two cannot differ, its pixels are kept.
    // Returns the part of the image drawn; all of it when the charts differ in more than their
    // points (another size, view or scale), nothing when they do not differ at all.
    static QRect renderOver(XYChart& chart, XYChart& shown);

private:
    // Draws the part `area` of the chart; the rest of the image is left as it is.
    static void draw(const XYChart& chart, QImage& image, const QRect& area);
};
