/*
 * Holds the layers, axes and plot area of one chart and renders them lazily into an image.
 * Changing the plot area or adding a layer clears laidOut_ and rendered_; layout() then scales the
 * axes from the layers' data, and image() draws and keeps the result until the flags are cleared
 * again. Lookups between pixels and values call layout() first, so that the axes are scaled before
 * use. The image buffers come from an optional recycler and go back to it in the destructor.
 */
#include "chart/XYChart.h"

#include "chart/ChartFont.h"
#include "chart/ChartRenderer.h"
#include "chart/LabelFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

XYChart::XYChart(int width, int height, Colour background, Colour border)
    : XYChart(width, height, background, border, nullptr) {}

// The default plot area covers the whole chart: its right edge is left + width, so a chart 100
// pixels wide gets plot width 99.
XYChart::XYChart(int width, int height, Colour background, Colour border,
                 std::shared_ptr<ImageRecycler> recycler)
    : width_(std::max(1, width)), height_(std::max(1, height)), background_(background), border_(border),
      plotWidth_(width_ - 1), plotHeight_(height_ - 1), recycler_(std::move(recycler)) {
    overlay_ = takeImage();
    // A recycled image may still hold another chart's pixels.
    overlay_.fill(Qt::transparent);
}

XYChart::~XYChart() {
    if (recycler_) {
        recycler_->giveBack(std::move(image_));
        recycler_->giveBack(std::move(overlay_));
    }
}

QImage XYChart::takeImage() const {
    return recycler_ ? recycler_->take(width_, height_) : ChartFont::blankImage(width_, height_);
}

void XYChart::setPlotArea(int left, int top, int width, int height, Fill background, Colour, Colour border,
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
    rendered_ = false;
}

LineLayer& XYChart::addLineLayer() {
    auto layer = std::make_unique<LineLayer>(yAxis_, yAxis2_);
    LineLayer& added = *layer;
    // The layer lives on the heap, so the returned reference stays valid when layers_ grows.
    layers_.push_back(std::move(layer));
    laidOut_ = false;
    rendered_ = false;
    return added;
}

AreaLayer& XYChart::addAreaLayer(std::span<const double> values, Colour colour, const QString& name) {
    auto layer = std::make_unique<AreaLayer>(yAxis_, yAxis2_);
    AreaLayer& added = *layer;
    added.addDataSet(values, colour, name);
    layers_.push_back(std::move(layer));
    laidOut_ = false;
    rendered_ = false;
    return added;
}

// A null yAxis asks for the x range over all layers; otherwise only layers on that axis count. low
// starts above high, so the two are still crossed at the end if no usable value was found.
std::optional<ValueRange> XYChart::dataRange(const Axis* yAxis) const {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& layer : layers_) {
        if (yAxis != nullptr && &layer->yAxis() != yAxis) {
            continue;
        }
        const int count = layer->pointCount();
        for (int z = 0; z < layer->dataSetCount(); ++z) {
            for (int i = 0; i < count; ++i) {
                const double value = yAxis ? layer->dataSet(z).value(i) : layer->xValue(i);
                if (value != NoValue && std::isfinite(value)) {
                    low = std::min(low, value);
                    high = std::max(high, value);
                }
            }
            if (yAxis == nullptr) {
                break; // x data are shared by the data sets
            }
        }
    }
    if (low > high) {
        return std::nullopt;
    }
    return ValueRange{low, high};
}

void XYChart::layout() const {
    if (laidOut_) {
        return;
    }
    xAxis_.layout(plotAreaLeft(), plotAreaRight(), dataRange(nullptr));
    // Pixel y grows downwards, so the y axes start at the bottom edge.
    yAxis_.layout(plotAreaBottom(), plotAreaTop(), dataRange(&yAxis_));
    yAxis2_.layout(plotAreaBottom(), plotAreaTop(), dataRange(&yAxis2_));
    laidOut_ = true;
}

double XYChart::nearestXValue(double pixelX) const {
    layout();
    const double target = xAxis_.valueAt(pixelX);
    double best = NoValue;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& layer : layers_) {
        const double x = layer->xValue(layer->nearestIndex(target));
        if (x == NoValue) {
            continue;
        }
        // Each layer offers its sample nearest to the target, and the offers are compared in
        // pixels; on a tie the earlier layer wins.
        const double distance = std::fabs(xAxis_.pixelOf(x) - pixelX);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = x;
        }
    }
    return best;
}

int XYChart::pixelXOfValue(double value) const {
    if (value == NoValue) {
        return NoPixel;
    }
    layout();
    return roundedPixel(xAxis_.pixelOf(value));
}

// The axis must belong to this chart, because layout() prepares only the chart's own axes.
int XYChart::pixelYOfValue(double value, const Axis& axis) const {
    if (value == NoValue) {
        return NoPixel;
    }
    layout();
    return roundedPixel(axis.pixelOf(value));
}

QString XYChart::formatValue(double value, const QString& format) {
    return QString::fromStdString(::formatValue(value, format.toStdString()));
}

DrawArea& XYChart::clearOverlay() {
    overlayArea_.clear();
    return overlayArea_;
}

const QImage& XYChart::image() const {
    if (!rendered_) {
        layout();
        // The buffer is taken once and redrawn in place, so a reference from an earlier call shows
        // the new content.
        if (image_.isNull()) {
            image_ = takeImage();
        }
        ChartRenderer::render(*this, image_);
        rendered_ = true;
    }
    return image_;
}
