#pragma once

#include <QImage>

class XYChart;

// Draws an XY chart into its image, back to front: chart background and border, plot area
// background, grid lines, the layers (clipped to the plot area, the layer added last first), axis
// lines and ticks, then the axis labels.
class ChartRenderer {
public:
    // Lays the chart out and draws it; everything in its image is overwritten.
    static void render(XYChart& chart);

private:
    static void draw(const XYChart& chart, QImage& image);
};
