#include "chart/render/ChartPicture.h"

#include "chart/render/ChartFont.h"
#include "chart/render/ImageMemory.h"

#include <algorithm>
#include <cstring>
#include <utility>

ChartPicture::ChartPicture(int width, int height, std::shared_ptr<ImageRecycler> recycler)
    : width_(width), height_(height), recycler_(std::move(recycler)) {
    QRegion drawn;
    overlay_ = recycler_ ? recycler_->take(width_, height_, &drawn) : ChartFont::blankImage(width_, height_);
    // A recycled overlay is cleared where the previous chart drew on it: a cursor's few pixels.
    overlayArea_.setDrawn(recycler_ ? drawn : QRegion());
    overlayArea_.clear();
}

ChartPicture::~ChartPicture() {
    giveBackPicture();
    if (recycler_) {
        recycler_->giveBack(std::move(overlay_), overlayArea_.drawn());
    }
}

QImage ChartPicture::blank() const {
    return recycler_ ? recycler_->take(width_, height_) : ChartFont::blankImage(width_, height_);
}

// A window onto the wide buffer is not recycled: its pixels belong to the buffer, which lives on
// for as long as any window onto it does.
void ChartPicture::giveBackPicture() {
    if (recycler_ && !wideBuffer_) {
        recycler_->giveBack(std::move(image_));
    }
    image_ = QImage();
    wideBuffer_.reset();
}

QImage& ChartPicture::canvas() {
    if (image_.isNull()) {
        image_ = blank();
    }
    return image_;
}

void ChartPicture::takeOver(ChartPicture& other) {
    giveBackPicture();
    image_ = std::exchange(other.image_, QImage());
    wideBuffer_ = std::move(other.wideBuffer_);
    wideWidth_ = other.wideWidth_;
    windowLeft_ = other.windowLeft_;
}

bool ChartPicture::ownsWindow() const {
    // A copy of the image held elsewhere must keep its pixels: the window then moves to a buffer
    // of its own. (Drawing into a shared image copies it first, which also leaves the buffer.)
    return wideBuffer_ && image_.isDetached() &&
           image_.constBits() == wideBuffer_.get() + std::size_t(windowLeft_) * sizeof(QRgb);
}

QImage ChartPicture::windowAt(int left, const QImage& like) const {
    // Each window holds the buffer, so that it lives on for as long as any copy of a window does.
    QImage window = ImageMemory::imageOn(wideBuffer_, wideBuffer_.get() + std::size_t(left) * sizeof(QRgb),
                                         width_, height_, qsizetype(wideWidth_) * qsizetype(sizeof(QRgb)));
    window.setDotsPerMeterX(like.dotsPerMeterX());
    window.setDotsPerMeterY(like.dotsPerMeterY());
    window.setDevicePixelRatio(like.devicePixelRatio());
    return window;
}

void ChartPicture::moveLeft(int pixels) {
    const auto rowBytes = std::size_t(width_ - pixels) * sizeof(QRgb);
    if (!ownsWindow()) {
        // Into a new buffer half as wide again: the window can then move on by half a width
        // before any pixel is moved again. Filling it costs what one move costs.
        const int wideWidth = width_ + std::max(64, width_ / 2);
        const auto wideRowBytes = std::size_t(wideWidth) * sizeof(QRgb);
        std::shared_ptr<uchar[]> buffer = ImageMemory::allocate(wideRowBytes * std::size_t(height_));
        for (int y = 0; y < height_; ++y) {
            std::memcpy(buffer.get() + std::size_t(y) * wideRowBytes,
                        image_.constScanLine(y) + std::size_t(pixels) * sizeof(QRgb), rowBytes);
        }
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
            std::memmove(row, row + from, rowBytes);
        }
        windowLeft_ = 0;
    }
    image_ = windowAt(windowLeft_, image_);
}

QImage ChartPicture::takeScratchImage() {
    return blank();
}

void ChartPicture::giveBackScratchImage(QImage&& image) {
    if (recycler_) {
        recycler_->giveBack(std::move(image));
    }
}

DrawArea& ChartPicture::clearOverlay() {
    overlayArea_.clear();
    return overlayArea_;
}
