#pragma once

#include "chart/render/ChartPicture.h"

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
    // replaces, which gives that picture up: where the two cannot differ, its pixels are kept,
    // and where the view has moved on by whole pixels (one that follows a run), they move with it.
    // All of the image is drawn when the charts differ in more than that (another size, span or
    // scale, a view moved by part of a pixel or by more than the plot's width).
    static PictureUpdate renderOver(XYChart& chart, XYChart& shown);
    // Draws the part `area` of the chart, laid out, into image; the rest of the image is left as
    // it is.
    static void drawPart(const XYChart& chart, QImage& image, const QRect& area);
};
