#include "chart/render/TTFText.h"

#include "chart/render/ChartFont.h"
#include "chart/render/DrawArea.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
const QImage& metricsDevice() {
    static const QImage device = ChartFont::blankImage(1, 1);
    return device;
}
} // namespace

TTFText::TTFText(const QString& text, const QFont& font, DrawArea* target)
    : TTFText(LabelBox{text, ChartColour::Transparent}, font, target) {}

TTFText::TTFText(const LabelBox& label, const QFont& font, DrawArea* target)
    : label_(label), font_(font), target_(target) {
    const QPaintDevice* device =
        target_ ? static_cast<const QPaintDevice*>(&target_->image()) : &metricsDevice();
    const QFontMetricsF metrics(font_, const_cast<QPaintDevice*>(device));
    textWidth_ = metrics.horizontalAdvance(label_.text);
    ascent_ = metrics.ascent();
    width_ = int(std::ceil(textWidth_));
    height_ = int(std::ceil(metrics.ascent() + metrics.descent()));
}

void TTFText::draw(int x, int y, Colour colour, int alignment) const {
    if (target_ != nullptr) {
        target_->drawText(*this, x, y, colour, alignment);
    }
}

QRect TTFText::boxAt(int x, int y, int alignment) const {
    int left = x;
    switch (alignment) {
    case BottomCenter:
    case Center:
    case TopCenter:
        left = x - width_ / 2;
        break;
    case BottomRight:
    case Right:
    case TopRight:
        left = x - width_;
        break;
    default:
        break;
    }
    int top = y;
    switch (alignment) {
    case Left:
    case Center:
    case Right:
        top = y - height_ / 2;
        break;
    case BottomLeft:
    case BottomCenter:
    case BottomRight:
        top = y - height_;
        break;
    default:
        break;
    }
    return QRect(left, top, width_, height_);
}

void TTFText::draw(QPainter& painter, int x, int y, Colour colour, int alignment) const {
    const QRect box = boxAt(x, y, alignment);
    const int left = box.left();
    const int top = box.top();
    painter.save();
    painter.setFont(font_);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!label_.text.isEmpty() && !ChartColour::isTransparent(label_.background)) {
        // Whole pixels, so that neighbouring boxes meet without a seam.
        const int boxRight = left + int(std::ceil(textWidth_));
        painter.fillRect(QRect(left, top, boxRight - left, height_),
                         ChartColour::toQColor(label_.background));
    }
    if (!ChartColour::isTransparent(colour)) {
        painter.setPen(ChartColour::toQColor(colour));
        painter.drawText(QPointF(left, top + ascent_), label_.text);
    }
    painter.restore();
}
