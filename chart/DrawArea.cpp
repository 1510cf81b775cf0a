/*
 * Draws lines, ellipses and text onto an image owned elsewhere. A shared flag, drawnSinceClear_,
 * records whether anything may have been drawn, so that clear can skip refilling an untouched
 * image; each drawing method has to set it.
 */
#include "chart/DrawArea.h"

#include "chart/ChartFont.h"

#include <QPainter>
#include <algorithm>

void DrawArea::clear() {
    if (drawnSinceClear_) {
        image_.fill(Qt::transparent);
        drawnSinceClear_ = false;
    }
}

void DrawArea::vline(int y1, int y2, int x, Colour colour) {
    if (ChartColour::isTransparent(colour)) {
        return;
    }
    // The ends may come in either order and are clipped to the image: 30 and -5 become rows 0 to
    // 30.
    const int top = std::max(std::min(y1, y2), 0);
    const int bottom = std::min(std::max(y1, y2), image_.height() - 1);
    if (x < 0 || x >= image_.width() || top > bottom) {
        return;
    }
    // Set only after the early returns, so a transparent or wholly outside line does not cost a
    // refill at the next clear.
    drawnSinceClear_ = true;
    QPainter painter(&image_);
    painter.fillRect(QRect(x, top, 1, bottom - top + 1), ChartColour::toQColor(colour));
}

void DrawArea::circle(int x, int y, int rx, int ry, Colour edgeColour, Colour fillColour) {
    drawnSinceClear_ = true;
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(ChartColour::isTransparent(fillColour) ? QBrush(Qt::NoBrush)
                                                            : QBrush(ChartColour::toQColor(fillColour)));
    painter.setPen(ChartColour::isTransparent(edgeColour) ? QPen(Qt::NoPen)
                                                          : QPen(ChartColour::toQColor(edgeColour), 1.0));
    // Pixel centres sit at half coordinates.
    painter.drawEllipse(QPointF(x + 0.5, y + 0.5), rx, ry);
}

TTFText DrawArea::text(const QString& markup, const QString& fontFile, double pointSize) {
    // The text is drawn later, by the caller: count the area as drawn on from here.
    drawnSinceClear_ = true;
    // The returned text is given a pointer to the image, so it must not be drawn after that image
    // is gone.
    return TTFText(markup, ChartFont::fromFile(fontFile, pointSize), &image_);
}
