/*
 * Keeps the painter's clip and the blender's in step, so painter drawing and queued fills are cut
 * alike.
 */
#include "chart/render/DrawingSurface.h"

DrawingSurface::DrawingSurface(QImage& image, const QRect& area)
    : image_(image), area_(area), partial_(area != image.rect()), painter_(&image), blender_(image, area) {
    resetClip();
}

DrawingSurface::~DrawingSurface() {
    // Before the painter ends.
    blender_.flush();
}

void DrawingSurface::setClip(const QRect& clip) {
    // The painter cannot draw beyond a whole image, so clip needs no intersecting there.
    clip_ = partial_ ? clip.intersected(area_) : clip;
    blender_.setClip(clip);
}

void DrawingSurface::resetClip() {
    clip_ = partial_ ? std::optional(area_) : std::nullopt;
    blender_.setClip(area_);
}
