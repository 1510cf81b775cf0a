#include "chart/render/ImageRecycler.h"

#include "chart/render/ImageMemory.h"

QImage ImageRecycler::take(int width, int height, QRegion* drawn) {
    // An overlay (drawn asked for) prefers an image whose drawn area is known, being the cheaper
    // to clear; an image that is drawn over anyway prefers one without.
    const bool wantKnown = drawn != nullptr;
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->image.width() != width || it->image.height() != height) {
            continue;
        }
        if (best == kept_.end() || (bool(best->drawn) != wantKnown && bool(it->drawn) == wantKnown)) {
            best = it;
        }
    }
    if (best != kept_.end()) {
        QImage image = std::move(best->image);
        if (drawn != nullptr) {
            *drawn = best->drawn.value_or(QRegion(image.rect()));
        }
        kept_.erase(best);
        return image;
    }
    QImage image = ImageMemory::image(width, height);
    if (drawn != nullptr) {
        *drawn = image.rect();
    }
    return image;
}

void ImageRecycler::giveBack(QImage&& image, std::optional<QRegion> drawn) {
    if (image.isNull() || !image.isDetached()) {
        return;
    }
    if (kept_.size() >= MaximumKept) {
        kept_.erase(kept_.begin());
    }
    kept_.push_back({std::move(image), drawn});
}
