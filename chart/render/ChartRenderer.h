#pragma once

#include <QImage>

class XYChart;

// Draws a laid-out XY chart into a new image, back to front: chart background and border, plot
// area background, grid lines, the layers (clipped to the plot area, the layer added last first),
// axis lines and ticks, then the axis labels.
class ChartRenderer {
public:
    // image must have the chart's size; everything in it is overwritten.
    static void render(const XYChart& chart, QImage& image);
};
