#pragma once

#include "chart/render/Colour.h"
#include "chart/render/RectBlender.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <optional>
#include <vector>

// Where a chart is drawn: a painter and a rectangle blender on one image, kept in the order of the
// calls. Fills of rectangles are queued and drawn together; any painter drawing first draws what
// is queued, so that it lands on top as called.
//
// Painter drawing happens inside paint(), which hands the painter out on the surface's clip and
// takes back whatever state the drawing left (pen, brush, hints, composition mode, clip): one
// drawing cannot leak its state into the next.
class DrawingSurface {
public:
    // Draws only inside area (of the image); everything drawn is clipped to it.
    DrawingSurface(QImage& image, const QRect& area);
    ~DrawingSurface();
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;

    const QImage& image() const { return image_; }
    const QRect& area() const { return area_; }
    // Clips what is drawn from now on to clip as well as to the area; resetClip() to the area alone.
    void setClip(const QRect& clip);
    void resetClip();

    // Queued fills.
    void fill(const std::vector<QRect>& rects, Colour colour) { blender_.fill(rects, colour); }
    void fill(const QRect& rect, Colour colour) { blender_.fill(rect, colour); }
    // Fills every row of area with the colour of that row's leftmost pixel (as drawn by then).
    void extendFirstColumn(const QRect& area) { blender_.extendFirstColumn(area); }

    // Draws with the painter: draw(QPainter&) is called once the queued fills are drawn.
    template <typename Draw> void paint(Draw&& draw) {
        blender_.flush();
        painter_.save();
        if (clip_) {
            painter_.setClipRect(*clip_);
        }
        draw(painter_);
        painter_.restore();
    }

    // Writes pixels straight into the image: write(QImage&) is called once the queued fills are
    // drawn, and keeps within the area and the clip itself.
    template <typename Write> void write(Write&& write) {
        blender_.flush();
        write(image_);
    }

private:
    QImage& image_;
    QRect area_;
    // A whole image is drawn without a clip: the painter takes other paths under one.
    bool partial_ = false;
    std::optional<QRect> clip_;
    QPainter painter_;
    RectBlender blender_;
};
