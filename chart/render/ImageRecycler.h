#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <optional>
#include <vector>

// Keeps the image buffers of charts that are gone for the next chart of the same size. A chart of
// 1920 x 1080 needs 16 MB (image and overlay); freeing that returns it to the system, and the
// next chart then pays a page fault for every 4 KB of it, which on a virtual machine costs more
// than drawing the chart.
class ImageRecycler {
public:
    // An image of this size in the chart format; its pixels are left as they were. For a
    // transparent overlay given back with its drawn area, that area comes back in drawn;
    // otherwise drawn is the whole image (nothing is known about its pixels).
    QImage take(int width, int height, QRegion* drawn = nullptr);
    // Keeps the image if nobody else shares its pixels, up to a few images. drawn: where the
    // image may differ from transparent, when that is known.
    void giveBack(QImage&& image, std::optional<QRegion> drawn = std::nullopt);

private:
    struct Kept {
        QImage image;
        std::optional<QRegion> drawn;
    };
    static constexpr std::size_t MaximumKept = 4;
    std::vector<Kept> kept_;
};
