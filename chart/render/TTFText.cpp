#include "chart/render/TTFText.h"

#include "chart/render/ChartFont.h"
#include "chart/render/DrawArea.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
std::optional<Colour> parseColour(QStringView hex) {
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return Colour(value);
}

const QImage& metricsDevice() {
    static const QImage device = ChartFont::blankImage(1, 1);
    return device;
}
} // namespace

TTFText::TTFText(const QString& markup, const QFont& font, DrawArea* target) : font_(font), target_(target) {
    parse(markup);
    const QPaintDevice* device =
        target_ ? static_cast<const QPaintDevice*>(&target_->image()) : &metricsDevice();
    const QFontMetricsF metrics(font_, const_cast<QPaintDevice*>(device));
    double x = 0.0;
    for (Run& run : runs_) {
        run.x = x;
        run.width = metrics.horizontalAdvance(run.text);
        x += run.width;
    }
    ascent_ = metrics.ascent();
    width_ = int(std::ceil(x));
    height_ = int(std::ceil(metrics.ascent() + metrics.descent()));
}

void TTFText::parse(const QString& markup) {
    struct Style {
        std::optional<Colour> background;
        std::optional<Colour> colour;
    };
    std::vector<Style> styles{Style{}};
    QString pending;
    auto flush = [&] {
        if (!pending.isEmpty()) {
            runs_.push_back({pending, 0.0, 0.0, styles.back().background, styles.back().colour});
            pending.clear();
        }
    };
    qsizetype at = 0;
    while (at < markup.size()) {
        const qsizetype open = markup.indexOf(QLatin1String("<*"), at);
        const qsizetype close = open < 0 ? -1 : markup.indexOf(QLatin1String("*>"), open + 2);
        if (open < 0 || close < 0) {
            pending += markup.mid(at);
            break;
        }
        pending += markup.mid(at, open - at);
        const QStringView tag = QStringView(markup).mid(open + 2, close - open - 2).trimmed();
        flush();
        if (tag.startsWith(QLatin1Char('/'))) {
            if (styles.size() > 1) {
                styles.pop_back();
            }
        } else if (tag.startsWith(QLatin1String("font"))) {
            Style style = styles.back();
            for (QStringView attribute : tag.split(QLatin1Char(','))) {
                const qsizetype equals = attribute.indexOf(QLatin1Char('='));
                if (equals < 0) {
                    continue;
                }
                const QStringView name = attribute.left(equals).trimmed();
                const QStringView value = attribute.mid(equals + 1).trimmed();
                if (name.compare(QLatin1String("bgColor"), Qt::CaseInsensitive) == 0) {
                    style.background = parseColour(value);
                } else if (name.compare(QLatin1String("color"), Qt::CaseInsensitive) == 0) {
                    style.colour = parseColour(value);
                }
            }
            styles.push_back(style);
        }
        at = close + 2;
    }
    flush();
}

QString TTFText::plainText() const {
    QString text;
    for (const Run& run : runs_) {
        text += run.text;
    }
    return text;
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
    for (const Run& run : runs_) {
        if (run.background && !ChartColour::isTransparent(*run.background)) {
            // Whole pixels, so that neighbouring boxes meet without a seam.
            const int boxLeft = left + int(std::floor(run.x));
            const int boxRight = left + int(std::ceil(run.x + run.width));
            painter.fillRect(QRect(boxLeft, top, boxRight - boxLeft, height_),
                             ChartColour::toQColor(*run.background));
        }
        const Colour textColour = run.colour.value_or(colour);
        if (ChartColour::isTransparent(textColour)) {
            continue;
        }
        painter.setPen(ChartColour::toQColor(textColour));
        painter.drawText(QPointF(left + run.x, top + ascent_), run.text);
    }
    painter.restore();
}
