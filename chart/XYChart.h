#pragma once

#include "chart/Colour.h"
#include "chart/Fill.h"

#include <QImage>

// An XY chart of a fixed pixel size: a plot area, axes and layers, rendered into an image with a
// transparent overlay image above it for things that change without a rebuild (the track cursor).
class XYChart {
public:
    XYChart(int width, int height, Colour background = ChartColour::White,
            Colour border = ChartColour::Transparent);
    ~XYChart();
    XYChart(const XYChart&) = delete;
    XYChart& operator=(const XYChart&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Places the plot area; its right x is left + width and its bottom y is top + height.
    void setPlotArea(int left, int top, int width, int height, Fill background,
                     Colour alternateBackground = ChartColour::Transparent,
                     Colour border = ChartColour::Transparent,
                     Colour horizontalGrid = ChartColour::Transparent,
                     Colour verticalGrid = ChartColour::Transparent);

    // Plot-area bounds in chart pixels: left x, right x, top y, bottom y.
    int plotAreaLeft() const { return plotLeft_; }
    int plotAreaRight() const { return plotLeft_ + plotWidth_; }
    int plotAreaTop() const { return plotTop_; }
    int plotAreaBottom() const { return plotTop_ + plotHeight_; }

    // The rendered chart, and the transparent overlay layer drawn above it.
    const QImage& image() const;
    const QImage& overlay() const { return overlay_; }

private:
    void render() const;

    int width_ = 0;
    int height_ = 0;
    Colour background_ = ChartColour::White;
    Colour border_ = ChartColour::Transparent;
    int plotLeft_ = 0;
    int plotTop_ = 0;
    int plotWidth_ = 0;
    int plotHeight_ = 0;
    Fill plotBackground_;
    mutable QImage image_;
    mutable bool rendered_ = false;
    QImage overlay_;
};
