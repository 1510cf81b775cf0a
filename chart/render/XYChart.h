#pragma once

#include "chart/render/AreaLayer.h"
#include "chart/render/Axis.h"
#include "chart/render/ChartPicture.h"
#include "chart/render/Colour.h"
#include "chart/render/DrawArea.h"
#include "chart/render/Fill.h"
#include "chart/render/LineLayer.h"
#include "chart/render/SpreadLayer.h"

#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// An XY chart of a fixed pixel size: a plot area, three axes (x along the bottom, y on the left,
// a second y on the right) and layers, and the picture (ChartPicture) that ChartRenderer draws it
// into, with the transparent overlay above it for what changes without a rebuild (the track
// cursor).
//
// Set the chart up completely, then lay it out (axis ranges and ticks) or render it, which lays
// it out; the pixel queries answer from the layout.
class XYChart {
public:
    static constexpr double NoValue = NoChartValue;

    XYChart(int width, int height, Colour background = ChartColour::White,
            Colour border = ChartColour::Transparent);
    // The same, taking its image buffers from recycler and giving them back to it when deleted.
    XYChart(int width, int height, Colour background, Colour border, std::shared_ptr<ImageRecycler> recycler);
    ~XYChart();
    XYChart(const XYChart&) = delete;
    XYChart& operator=(const XYChart&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    Colour background() const { return background_; }
    Colour border() const { return border_; }

    // A fill that changes linearly from `from` at (x1, y1) to `to` at (x2, y2).
    static Fill linearGradientColour(int x1, int y1, int x2, int y2, Colour from, Colour to) {
        return Fill::linearGradient(x1, y1, x2, y2, from, to);
    }

    // Places the plot area; its right x is left + width and its bottom y is top + height.
    void setPlotArea(int left, int top, int width, int height, Fill background,
                     Colour border = ChartColour::Transparent,
                     Colour horizontalGrid = ChartColour::Transparent,
                     Colour verticalGrid = ChartColour::Transparent);
    // Layers are clipped to the plot area grown by margin pixels on every side.
    void setClipping(int margin = 0) { clippingMargin_ = margin; }

    Axis& xAxis() { return xAxis_; }
    Axis& yAxis() { return yAxis_; }
    Axis& yAxis2() { return yAxis2_; }
    const Axis& xAxis() const { return xAxis_; }
    const Axis& yAxis() const { return yAxis_; }
    const Axis& yAxis2() const { return yAxis2_; }

    LineLayer& addLineLayer();
    AreaLayer& addAreaLayer(std::span<const double> values, Colour colour, const QString& name = {});
    // The same, taking the values over instead of copying them.
    AreaLayer& addAreaLayer(std::vector<double>&& values, Colour colour, const QString& name = {});
    SpreadLayer& addSpreadLayer();

    // Plot-area bounds in chart pixels: left x, right x, top y, bottom y.
    int plotAreaLeft() const { return plotLeft_; }
    int plotAreaRight() const { return plotLeft_ + plotWidth_; }
    int plotAreaTop() const { return plotTop_; }
    int plotAreaBottom() const { return plotTop_ + plotHeight_; }
    const Fill& plotAreaBackground() const { return plotBackground_; }
    Colour plotAreaBorder() const { return plotBorder_; }
    Colour horizontalGridColour() const { return horizontalGrid_; }
    Colour verticalGridColour() const { return verticalGrid_; }
    int clippingMargin() const { return clippingMargin_; }

    int layerCount() const { return int(layers_.size()); }
    // The layers counted from the one added last: it is drawn first, the others over it.
    const Layer& layerByZ(int index) const { return *layers_[layers_.size() - 1 - std::size_t(index)]; }

    // Among the x values of all points of the layers other than comparison layers, the one whose
    // pixel x is closest to pixelX; NoValue when there is none or the chart is not laid out.
    double nearestXValue(double pixelX) const;
    // Rounded pixel positions of values; NoValue, or a chart not laid out, gives NoPixel, left of
    // or above everything.
    int pixelXOfValue(double value) const;
    int pixelYOfValue(double value, const Axis& axis) const;
    // The value written with a label format ("nn:ss.ff", "{value|P4}", ...).
    static QString formatValue(double value, const QString& format);

    // Clears the overlay layer and gives its drawing surface.
    DrawArea& clearOverlay() { return picture_.clearOverlay(); }

    // Computes the axis scales from the data.
    void layout();
    bool isLaidOut() const { return laidOut_; }

    // The pixels the chart is drawn into.
    ChartPicture& picture() { return picture_; }
    // The rendered chart (a null image before rendering), and the transparent overlay layer
    // drawn above it.
    const QImage& image() const { return picture_.image(); }
    const QImage& overlay() const { return picture_.overlay(); }
    // The part of the overlay that may hold a drawing; transparent everywhere else.
    const QRegion& overlayDrawn() const { return picture_.overlayDrawn(); }

private:
    std::optional<ValueRange> dataRange(const Axis* yAxis) const;

    int width_ = 0;
    int height_ = 0;
    Colour background_ = ChartColour::White;
    Colour border_ = ChartColour::Transparent;
    int plotLeft_ = 0;
    int plotTop_ = 0;
    int plotWidth_ = 0;
    int plotHeight_ = 0;
    Fill plotBackground_{ChartColour::Transparent};
    Colour plotBorder_ = ChartColour::Transparent;
    Colour horizontalGrid_ = ChartColour::Transparent;
    Colour verticalGrid_ = ChartColour::Transparent;
    int clippingMargin_ = 0;

    Axis xAxis_{Axis::Edge::Bottom};
    Axis yAxis_{Axis::Edge::Left};
    Axis yAxis2_{Axis::Edge::Right};
    std::vector<std::unique_ptr<Layer>> layers_;

    bool laidOut_ = false;
    ChartPicture picture_;
};
