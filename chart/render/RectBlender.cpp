#include "chart/render/RectBlender.h"

#include <algorithm>
#include <climits>

namespace {
quint32 premultiplied(Colour colour) {
    const quint32 alpha = 255 - (colour >> 24);
    auto channel = [alpha](quint32 value) { return (value * alpha + 127) / 255; };
    return (alpha << 24) | (channel((colour >> 16) & 0xFF) << 16) | (channel((colour >> 8) & 0xFF) << 8) |
           channel(colour & 0xFF);
}

// source + destination * (1 - source alpha), two channels at a time.
inline quint32 blendOver(quint32 source, quint32 destination, quint32 inverseAlpha) {
    quint32 redBlue = destination & 0x00FF00FF;
    quint32 alphaGreen = (destination >> 8) & 0x00FF00FF;
    redBlue = redBlue * inverseAlpha;
    alphaGreen = alphaGreen * inverseAlpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0x00FF00FF) + 0x00800080) & 0xFF00FF00;
    return source + (redBlue | alphaGreen);
}
} // namespace

RectBlender::RectBlender(QImage& image, const QRect& clip)
    : image_(image), clip_(clip.intersected(image.rect())) {}

void RectBlender::fill(const QRect& rect, Colour colour) {
    fill(std::vector<QRect>{rect}, colour);
}

void RectBlender::fill(const std::vector<QRect>& rects, Colour colour) {
    if (ChartColour::isTransparent(colour) || image_.format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    const quint32 source = premultiplied(colour);
    const quint32 inverseAlpha = 255 - (source >> 24);
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();

    std::vector<QRect> areas;
    areas.reserve(rects.size());
    for (const QRect& rect : rects) {
        const QRect area = rect.intersected(clip_);
        if (!area.isEmpty()) {
            areas.push_back(area);
        }
    }
    // Row by row across all rectangles rather than one rectangle after the other: the
    // rectangles are mostly one or two pixels wide, and a column walk touches a new cache line
    // for every pixel.
    std::sort(areas.begin(), areas.end(), [](const QRect& a, const QRect& b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    auto byLeft = [](const QRect& a, const QRect& b) { return a.left() < b.left(); };
    quint32 lastDestination = 0;
    quint32 lastResult = blendOver(source, lastDestination, inverseAlpha);
    std::vector<QRect> active;
    std::size_t next = 0;
    int firstEnd = INT_MAX; // the first row on which an active rectangle ends
    for (int y = areas.empty() ? 0 : areas.front().top(); next < areas.size() || !active.empty(); ++y) {
        if (active.empty()) {
            y = areas[next].top();
        }
        const auto oldEnd = std::ptrdiff_t(active.size());
        while (next < areas.size() && areas[next].top() == y) {
            firstEnd = std::min(firstEnd, areas[next].bottom());
            active.push_back(areas[next++]); // in order of left, as sorted above
        }
        if (std::ptrdiff_t(active.size()) > oldEnd) {
            std::inplace_merge(active.begin(), active.begin() + oldEnd, active.end(), byLeft);
        }
        quint32* const row = reinterpret_cast<quint32*>(bits + y * stride);
        for (const QRect& area : active) {
            quint32* pixel = row + area.left();
            if (inverseAlpha == 0) {
                for (int x = 0; x < area.width(); ++x) {
                    pixel[x] = source;
                }
            } else {
                for (int x = 0; x < area.width(); ++x) {
                    // Rows of a plot area are mostly one colour: blend each colour once.
                    if (pixel[x] != lastDestination) {
                        lastDestination = pixel[x];
                        lastResult = blendOver(source, lastDestination, inverseAlpha);
                    }
                    pixel[x] = lastResult;
                }
            }
        }
        if (y >= firstEnd) {
            std::erase_if(active, [y](const QRect& area) { return area.bottom() <= y; });
            firstEnd = INT_MAX;
            for (const QRect& area : active) {
                firstEnd = std::min(firstEnd, area.bottom());
            }
        }
    }
}
