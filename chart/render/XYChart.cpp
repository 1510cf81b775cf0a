/*
 * Holds what a chart is made of and answers where values lie on it in pixels. Axes and layers are
 * set up first, layout() turns the data's ranges into axis scales, and the pixel queries give
 * NoValue or NoPixel until laidOut_ is set. The picture is a separate matter: canvas() makes it on
 * demand, takePicture() takes it from another chart, and movePictureLeft() turns it into a window
 * onto a wider buffer. The overlay exists from construction, and its drawn region travels with it
 * through the recycler.
 */
#include "chart/render/XYChart.h"

#include "chart/core/LabelFormat.h"
#include "chart/render/ChartFont.h"
#include "chart/render/ImageMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

XYChart::XYChart(int width, int height, Colour background, Colour border)
    : XYChart(width, height, background, border, nullptr) {}

// Sizes under 1 become 1. Until setPlotArea() is called the plot covers the whole chart: a width
// of 400 gives a right edge at x = 399, the last column.
XYChart::XYChart(int width, int height, Colour background, Colour border,
                 std::shared_ptr<ImageRecycler> recycler)
    : width_(std::max(1, width)), height_(std::max(1, height)), background_(background), border_(border),
      plotWidth_(width_ - 1), plotHeight_(height_ - 1), recycler_(std::move(recycler)) {
    QRegion drawn;
    overlay_ = recycler_ ? recycler_->take(width_, height_, &drawn) : ChartFont::blankImage(width_, height_);
    // A recycled overlay is cleared where the previous chart drew on it: a cursor's few pixels.
    overlayArea_.setDrawn(recycler_ ? drawn : QRegion());
    // Needs the region set just above: the drawn region tells it which pixels to wipe.
    overlayArea_.clear();
}

const QRegion& XYChart::overlayDrawn() const {
    return overlayArea_.drawn();
}

// The overlay goes back together with its drawn region, which the next chart's constructor needs
// in order to clear it.
XYChart::~XYChart() {
    giveBackPicture();
    if (recycler_) {
        recycler_->giveBack(std::move(overlay_), overlayArea_.drawn());
    }
}

// A window onto the wide buffer is not recycled: its pixels belong to the buffer, which lives on
// for as long as any window onto it does.
void XYChart::giveBackPicture() {
    if (recycler_ && !wideBuffer_) {
        recycler_->giveBack(std::move(image_));
    }
    image_ = QImage();
    wideBuffer_.reset();
}

// The image is made on the first call and kept. One from the recycler may still hold old pixels,
// so whoever draws the chart has to cover them all.
QImage& XYChart::canvas() {
    if (image_.isNull()) {
        image_ = recycler_ ? recycler_->take(width_, height_) : ChartFont::blankImage(width_, height_);
    }
    return image_;
}

// Both charts must have the same size, since windowAt() and movePictureLeft() apply this chart's
// width_ and height_ to the image taken. wideWidth_ and windowLeft_ mean something only while
// wideBuffer_ is set.
void XYChart::takePicture(XYChart& other) {
    giveBackPicture();
    image_ = std::exchange(other.image_, QImage());
    wideBuffer_ = std::move(other.wideBuffer_);
    wideWidth_ = other.wideWidth_;
    windowLeft_ = other.windowLeft_;
}

bool XYChart::ownsWindow() const {
    // A copy of the image held elsewhere must keep its pixels: the window then moves to a buffer
    // of its own. (Drawing into a shared image copies it first, which also leaves the buffer.)
    return wideBuffer_ && image_.isDetached() &&
           image_.constBits() == wideBuffer_.get() + std::size_t(windowLeft_) * sizeof(QRgb);
}

QImage XYChart::windowAt(int left, const QImage& like) const {
    // Each window holds the buffer, so that it lives on for as long as any copy of a window does.
    QImage window = ImageMemory::imageOn(wideBuffer_, wideBuffer_.get() + std::size_t(left) * sizeof(QRgb),
                                         width_, height_, qsizetype(wideWidth_) * qsizetype(sizeof(QRgb)));
    // An image made on bare pixels knows nothing of the old one's resolution, on which the size of
    // text drawn later depends.
    window.setDotsPerMeterX(like.dotsPerMeterX());
    window.setDotsPerMeterY(like.dotsPerMeterY());
    window.setDevicePixelRatio(like.devicePixelRatio());
    return window;
}

// Needs an image already drawn. For a chart 400 wide the buffer is 600 wide: in moves of 10 the
// window's left column goes from 0 to 200, where it ends exactly at 600. The next move would end
// at 610, so the pixels are moved back to column 0 instead.
void XYChart::movePictureLeft(int pixels) {
    const auto rowBytes = std::size_t(width_ - pixels) * sizeof(QRgb);
    if (!ownsWindow()) {
        // Into a new buffer half as wide again: the window can then move on by half a width
        // before any pixel is moved again. Filling it costs what one move costs.
        const int wideWidth = width_ + std::max(64, width_ / 2);
        const auto wideRowBytes = std::size_t(wideWidth) * sizeof(QRgb);
        std::shared_ptr<uchar[]> buffer = ImageMemory::allocate(wideRowBytes * std::size_t(height_));
        // This copy already makes the move: reading starts `pixels` columns in and writing at
        // column 0.
        for (int y = 0; y < height_; ++y) {
            std::memcpy(buffer.get() + std::size_t(y) * wideRowBytes,
                        image_.constScanLine(y) + std::size_t(pixels) * sizeof(QRgb), rowBytes);
        }
        // The old image is kept aside for its resolution, and for the recycler if it had pixels of
        // its own. The new buffer and its width must be in place before windowAt(), which reads
        // both.
        QImage drawn = std::exchange(image_, QImage());
        const bool drawnWasWindow = std::exchange(wideBuffer_, std::move(buffer)) != nullptr;
        wideWidth_ = wideWidth;
        windowLeft_ = 0;
        image_ = windowAt(windowLeft_, drawn);
        if (recycler_ && !drawnWasWindow) {
            recycler_->giveBack(std::move(drawn));
        }
        return;
    }
    if (windowLeft_ + pixels + width_ <= wideWidth_) {
        windowLeft_ += pixels;
    } else {
        const auto wideRowBytes = std::size_t(wideWidth_) * sizeof(QRgb);
        const std::size_t from = std::size_t(windowLeft_ + pixels) * sizeof(QRgb);
        for (int y = 0; y < height_; ++y) {
            uchar* row = wideBuffer_.get() + std::size_t(y) * wideRowBytes;
            // Source and target can overlap, which memcpy does not allow: with the window at 200
            // of 600 and a move of 10, columns 210 to 599 go to 0 to 389.
            std::memmove(row, row + from, rowBytes);
        }
        windowLeft_ = 0;
    }
    // The old window serves as the model for the resolution, then is dropped by the assignment, so
    // that image_ is again the sole user and the next move can slide too.
    image_ = windowAt(windowLeft_, image_);
}

QImage XYChart::takeScratchImage() {
    return recycler_ ? recycler_->take(width_, height_) : ChartFont::blankImage(width_, height_);
}

void XYChart::giveBackScratchImage(QImage&& image) {
    if (recycler_) {
        recycler_->giveBack(std::move(image));
    }
}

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

// The reference stays valid as more layers are added, because the vector holds pointers. Data put
// into the layer after a layout() does not reset laidOut_, so fill it before.
LineLayer& XYChart::addLineLayer() {
    auto layer = std::make_unique<LineLayer>(yAxis_, yAxis2_);
    LineLayer& added = *layer;
    layers_.push_back(std::move(layer));
    laidOut_ = false;
    return added;
}

AreaLayer& XYChart::addAreaLayer(std::span<const double> values, Colour colour, const QString& name) {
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

// A null yAxis asks for the range of the x values; otherwise only layers attached to that very
// axis count, compared by address. The result is empty when nothing was included.
std::optional<ValueRange> XYChart::dataRange(const Axis* yAxis) const {
    std::optional<ValueRange> range;
    auto include = [&](const double* values, int count) {
        // The range so far goes into each call, so that one range builds up over all layers.
        range = valueRangeOf(std::span<const double>(values, std::size_t(count)), NoValue, range);
    };
    for (const auto& layer : layers_) {
        const int count = layer->pointCount();
        if (yAxis == nullptr) {
            if (int(layer->xData().size()) >= count) {
                include(layer->xData().data(), count);
            } else {
                // With fewer stored x values than points, each x is asked of the layer.
                for (int i = 0; i < count; ++i) {
                    const double x = layer->xValue(i);
                    include(&x, 1);
                }
            }
        } else if (&layer->yAxis() == yAxis) {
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
    // The bottom comes first because pixel y grows downwards while values grow upwards.
    yAxis_.layout(plotAreaBottom(), plotAreaTop(), rangeFor(yAxis_, &yAxis_));
    yAxis2_.layout(plotAreaBottom(), plotAreaTop(), rangeFor(yAxis2_, &yAxis2_));
    laidOut_ = true;
}

// Each layer offers one candidate, its point nearest to the value under pixelX, and the candidates
// are then compared by pixel distance. On a tie the layer added first wins.
double XYChart::nearestXValue(double pixelX) const {
    if (!laidOut_) {
        return NoValue;
    }
    const double target = xAxis_.valueAt(pixelX);
    double best = NoValue;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& layer : layers_) {
        const double x = layer->xValue(layer->nearestIndex(target));
        if (x == NoValue) {
            continue;
        }
        const double distance = std::fabs(xAxis_.pixelOf(x) - pixelX);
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

// The axis must be one of this chart's own, as laidOut_ speaks only for those.
int XYChart::pixelYOfValue(double value, const Axis& axis) const {
    if (value == NoValue || !laidOut_) {
        return NoPixel;
    }
    return roundedPixel(axis.pixelOf(value));
}

QString XYChart::formatValue(double value, const QString& format) {
    // Without the leading :: the name would find this member, which does not take standard
    // strings.
    return QString::fromStdString(::formatValue(value, format.toStdString()));
}

// This also changes what overlayDrawn() refers to: copy that region first if the old drawing must
// still be erased on screen.
DrawArea& XYChart::clearOverlay() {
    overlayArea_.clear();
    return overlayArea_;
}
