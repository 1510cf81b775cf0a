/*
 * Holds a chart's layers and plot rectangle, and converts between values and pixels through its
 * axes. Adding a layer or setting the plot area clears laidOut_; layout() then fits the axes to
 * the plot's edges, scanning the layers for those that scale automatically, and sets it again. The
 * pixel and nearest-value lookups need that: before layout() they answer NoPixel or NoValue.
 */
#include "chart/render/XYChart.h"

#include "chart/core/LabelFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

XYChart::XYChart(int width, int height, Colour background, Colour border)
    : XYChart(width, height, background, border, nullptr) {}

// A size of 0 or less becomes 1, so the initial plot size is 0 and not negative. It is computed
// from width_ and height_, which must therefore stay declared before the plot's members.
XYChart::XYChart(int width, int height, Colour background, Colour border,
                 std::shared_ptr<ImageRecycler> recycler)
    : width_(std::max(1, width)), height_(std::max(1, height)), background_(background), border_(border),
      plotWidth_(width_ - 1), plotHeight_(height_ - 1), picture_(width_, height_, std::move(recycler)) {}

XYChart::~XYChart() = default;

void XYChart::setPlotArea(int left, int top, int width, int height, Fill background, Colour border,
                          Colour horizontalGrid, Colour verticalGrid) {
    plotLeft_ = left;
    plotTop_ = top;
    plotWidth_ = std::max(0, width);
    plotHeight_ = std::max(0, height);
    plotBackground_ = background;
    plotBorder_ = border;
    horizontalGrid_ = horizontalGrid;
    verticalGrid_ = verticalGrid;
    laidOut_ = false;
}

LineLayer& XYChart::addLineLayer() {
    auto layer = std::make_unique<LineLayer>(yAxis_, yAxis2_);
    // Stays valid after the move below: only the owning pointer goes into layers_, the layer keeps
    // its place on the heap.
    LineLayer& added = *layer;
    layers_.push_back(std::move(layer));
    laidOut_ = false;
    return added;
}

SpreadLayer& XYChart::addSpreadLayer() {
    auto layer = std::make_unique<SpreadLayer>(yAxis_, yAxis2_);
    SpreadLayer& added = *layer;
    layers_.push_back(std::move(layer));
    laidOut_ = false;
    return added;
}

AreaLayer& XYChart::addAreaLayer(std::span<const double> values, Colour colour, const QString& name) {
    // The temporary copy selects the overload below, which moves it into the layer.
    return addAreaLayer(std::vector<double>(values.begin(), values.end()), colour, name);
}

AreaLayer& XYChart::addAreaLayer(std::vector<double>&& values, Colour colour, const QString& name) {
    auto layer = std::make_unique<AreaLayer>(yAxis_, yAxis2_);
    AreaLayer& added = *layer;
    added.addDataSet(std::move(values), colour, name);
    layers_.push_back(std::move(layer));
    laidOut_ = false;
    return added;
}

// Null asks for the range of x over every layer. Otherwise a layer counts if it uses this very
// axis object, compared by address, and is no comparison: those widen x but not y.
std::optional<ValueRange> XYChart::dataRange(const Axis* yAxis) const {
    std::optional<ValueRange> range;
    auto include = [&](const double* values, int count) {
        range = valueRangeOf(std::span<const double>(values, std::size_t(count)), NoValue, range);
    };
    for (const auto& layer : layers_) {
        const int count = layer->pointCount();
        if (yAxis == nullptr) {
            // Stored x values are scanned as one block if they reach all points. With 3 stored for
            // 5 points, xValue() is asked for each of the 5 instead.
            if (int(layer->xData().size()) >= count) {
                include(layer->xData().data(), count);
            } else {
                for (int i = 0; i < count; ++i) {
                    const double x = layer->xValue(i);
                    include(&x, 1);
                }
            }
        } else if (&layer->yAxis() == yAxis && !layer->isComparison()) {
            for (int z = 0; z < layer->dataSetCount(); ++z) {
                include(layer->dataSet(z).values().data(), layer->dataSet(z).size());
            }
        }
    }
    return range;
}

void XYChart::layout() {
    if (laidOut_) {
        return;
    }
    // Only an automatic scale looks at the data: a view of 50,000 samples is not scanned for an
    // axis whose range is set.
    auto rangeFor = [this](const Axis& axis, const Axis* yAxis) {
        return axis.scalesAutomatically() ? dataRange(yAxis) : std::nullopt;
    };
    xAxis_.layout(plotAreaLeft(), plotAreaRight(), rangeFor(xAxis_, nullptr));
    // The bottom goes first because pixel rows count downwards while values grow upwards.
    yAxis_.layout(plotAreaBottom(), plotAreaTop(), rangeFor(yAxis_, &yAxis_));
    yAxis2_.layout(plotAreaBottom(), plotAreaTop(), rangeFor(yAxis2_, &yAxis2_));
    laidOut_ = true;
}

double XYChart::nearestXValue(double pixelX) const {
    if (!laidOut_) {
        return NoValue;
    }
    const double target = xAxis_.valueAt(pixelX);
    double best = NoValue;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& layer : layers_) {
        if (layer->isComparison()) {
            continue;
        }
        // Each layer offers its point nearest in value; the offers are then compared by their
        // distance in pixels.
        const double x = layer->xValue(layer->nearestIndex(target));
        if (x == NoValue) {
            continue;
        }
        const double distance = std::fabs(xAxis_.pixelOf(x) - pixelX);
        // Strictly less, so that of two equally near layers the one added first wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = x;
        }
    }
    return best;
}

int XYChart::pixelXOfValue(double value) const {
    if (value == NoValue || !laidOut_) {
        return NoPixel;
    }
    return roundedPixel(xAxis_.pixelOf(value));
}

int XYChart::pixelYOfValue(double value, const Axis& axis) const {
    if (value == NoValue || !laidOut_) {
        return NoPixel;
    }
    // laidOut_ speaks for this chart's own axes, so axis should be one of them.
    return roundedPixel(axis.pixelOf(value));
}

QString XYChart::formatValue(double value, const QString& format) {
    // Without the leading :: the name would find this member, not the free function.
    return QString::fromStdString(::formatValue(value, format.toStdString()));
}
