#include "chart/render/DrawArea.h"

#include "chart/render/ChartFont.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

void DrawArea::clear() {
    const QRegion area = drawn_.intersected(image_.rect());
    if (area == QRegion(image_.rect())) {
        image_.fill(Qt::transparent);
    } else {
        // Transparent is all bits clear. Rows by address: scanLine() checks for sharing on every
        // call, and a cursor's line is a thousand rows, each a single pixel, too short for a call
        // to memset.
        uchar* const bits = image_.bits();
        const qsizetype stride = image_.bytesPerLine();
        for (const QRect& rect : area) {
            uchar* row = bits + rect.top() * stride + rect.left() * qsizetype(sizeof(QRgb));
            for (int y = rect.top(); y <= rect.bottom(); ++y, row += stride) {
                if (rect.width() == 1) {
                    *reinterpret_cast<QRgb*>(row) = 0;
                } else {
                    std::memset(row, 0, std::size_t(rect.width()) * sizeof(QRgb));
                }
            }
        }
    }
    drawn_ = QRegion();
}

void DrawArea::vline(int y1, int y2, int x, Colour colour) {
    if (ChartColour::isTransparent(colour)) {
        return;
    }
    const int top = std::max(std::min(y1, y2), 0);
    const int bottom = std::min(std::max(y1, y2), image_.height() - 1);
    if (x < 0 || x >= image_.width() || top > bottom) {
        return;
    }
    const QRect line(x, top, 1, bottom - top + 1);
    drawn_ |= line;
    if (!ChartColour::isOpaque(colour) || (image_.format() != QImage::Format_ARGB32_Premultiplied &&
                                           image_.format() != QImage::Format_ARGB32)) {
        QPainter painter(&image_);
        painter.fillRect(line, ChartColour::toQColor(colour));
        return;
    }
    // An opaque line is its colour in every pixel: written straight, rather than a painter fill
    // call for each of its rows.
    const QRgb pixel = ChartColour::toQColor(colour).rgba();
    uchar* row = image_.bits() + top * image_.bytesPerLine() + x * qsizetype(sizeof(QRgb));
    for (int y = top; y <= bottom; ++y, row += image_.bytesPerLine()) {
        *reinterpret_cast<QRgb*>(row) = pixel;
    }
}

void DrawArea::circle(int x, int y, int rx, int ry, Colour edgeColour, Colour fillColour) {
    // Anti-aliasing reaches half a pixel beyond the radius.
    drawn_ |= QRect(x - rx - 1, y - ry - 1, 2 * rx + 3, 2 * ry + 3).intersected(image_.rect());
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(ChartColour::isTransparent(fillColour) ? QBrush(Qt::NoBrush)
                                                            : QBrush(ChartColour::toQColor(fillColour)));
    painter.setPen(ChartColour::isTransparent(edgeColour) ? QPen(Qt::NoPen)
                                                          : QPen(ChartColour::toQColor(edgeColour), 1.0));
    // Pixel centres sit at half coordinates.
    painter.drawEllipse(QPointF(x + 0.5, y + 0.5), rx, ry);
}

TTFText DrawArea::text(const LabelBox& label, const QString& fontFile, double pointSize) {
    return TTFText(label, ChartFont::fromFile(fontFile, pointSize), &image_);
}

QImage& DrawArea::image() {
    return image_;
}

void DrawArea::drawText(const TTFText& text, int x, int y, Colour colour, int alignment) {
    // Glyphs may reach a little beyond their advance and line box.
    drawn_ |= text.boxAt(x, y, alignment).adjusted(-2, -2, 2, 2).intersected(image_.rect());
    QPainter painter(&image_);
    text.draw(painter, x, y, colour, alignment);
}
