/*
 * Keeps used images for reuse by pixel size; take() may return old or uninitialised pixels, so
 * callers must paint all of them.
 */
#include "chart/ImageRecycler.h"

#include "chart/ChartFont.h"

QImage ImageRecycler::take(int width, int height) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->width() == width && it->height() == height) {
            QImage image = std::move(*it);
            kept_.erase(it);
            return image;
        }
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(ChartFont::DotsPerMeter);
    image.setDotsPerMeterY(ChartFont::DotsPerMeter);
    return image;
}

void ImageRecycler::giveBack(QImage&& image) {
    // A QImage that shares its pixels would be deep-copied on its next write, so keeping it saves
    // nothing.
    if (image.isNull() || !image.isDetached()) {
        return;
    }
    if (kept_.size() >= MaximumKept) {
        kept_.erase(kept_.begin());
    }
    kept_.push_back(std::move(image));
}
