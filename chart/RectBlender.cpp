/*
 * Paints rectangles straight into the pixels of a premultiplied ARGB image. fill() converts the
 * colour once, clips each rectangle and then overwrites or blends it row by row; translucent
 * rectangles that overlap in one list are blended on top of each other. An image of another format
 * is left untouched.
 */
#include "chart/RectBlender.h"

#include <algorithm>

namespace {
quint32 premultiplied(Colour colour) {
    // The colour's top byte is transparency, so 0 there gives alpha 255; adding 127 before
    // dividing by 255 rounds to nearest, e.g. 200 at alpha 128 gives 100.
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
    // Approximates dividing by 255 with rounding: 255 * 127 = 32385, plus 126, plus 128 is 32639,
    // and the shift gives 127. No sum exceeds 65407, so nothing carries into the neighbouring
    // channel.
    redBlue = ((redBlue + ((redBlue >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0x00FF00FF) + 0x00800080) & 0xFF00FF00;
    return source + (redBlue | alphaGreen);
}
} // namespace

// Clipping to the image here is what keeps the raw row writes of fill() inside the buffer.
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
    for (const QRect& rect : rects) {
        const QRect area = rect.intersected(clip_);
        if (area.isEmpty()) {
            continue;
        }
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* row = reinterpret_cast<quint32*>(bits + y * stride) + area.left();
            if (inverseAlpha == 0) {
                std::fill(row, row + area.width(), source);
            } else {
                for (int x = 0; x < area.width(); ++x) {
                    row[x] = blendOver(source, row[x], inverseAlpha);
                }
            }
        }
    }
}
