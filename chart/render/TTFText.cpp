/*
 * Measures a label, places its box around an anchor point, paints it, and builds masks of the
 * pixels near its glyphs. The constructor stores the size it gets from measured(), and boxAt() and
 * draw() work from those numbers. Measurements, glyph layouts and masks go through kept(), whose
 * references last only until their map is emptied, so they are meant for immediate use.
 */
#include "chart/render/TTFText.h"

#include "chart/render/ChartFont.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHashFunctions>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace {
const QImage& metricsDevice() {
    static const QImage device = ChartFont::blankImage(1, 1);
    return device;
}

struct TextMetrics {
    double width = 0.0;
    double ascent = 0.0;
    double descent = 0.0;
};

// The resolution belongs to the key because a font sized in points has a different pixel size at
// another resolution.
struct TextKey {
    QString text;
    QFont font;
    int dpiX;
    int dpiY;
    bool operator==(const TextKey&) const = default;
};
struct TextKeyHash {
    std::size_t operator()(const TextKey& key) const {
        return qHashMulti(0, key.text, key.font, key.dpiX, key.dpiY);
    }
};

// Measuring or drawing a text shapes it, about 20 microseconds a label, and a chart redrawn ten
// times a second measures and draws the same few dozen labels each time. Kept per thread, as fonts
// are, and forgotten all at once when they grow past a few hundred.
template <typename Value, typename Make>
Value& kept(const QString& text, const QFont& font, const QPaintDevice* device, Make&& make) {
    constexpr std::size_t MaximumKept = 512;
    // Each caller's lambda makes a separate instantiation with a map of its own, so measurements,
    // glyphs and masks do not push each other out.
    thread_local std::unordered_map<TextKey, Value, TextKeyHash> values;
    TextKey key{text, font, device->logicalDpiX(), device->logicalDpiY()};
    if (const auto found = values.find(key); found != values.end()) {
        return found->second;
    }
    // Ends the life of references handed out earlier from this map; a plain insertion does not, as
    // unordered_map leaves its elements in place. The 513th different key triggers it.
    if (values.size() >= MaximumKept) {
        values.clear();
    }
    return values.emplace(std::move(key), make()).first->second;
}

TextMetrics measured(const QString& text, const QFont& font, const QPaintDevice* device) {
    return kept<TextMetrics>(text, font, device, [&] {
        const QFontMetricsF metrics(font, const_cast<QPaintDevice*>(device));
        return TextMetrics{metrics.horizontalAdvance(text), metrics.ascent(), metrics.descent()};
    });
}

// The glyphs of a text as the painter's drawText() places them, from its baseline's left end.
QList<QGlyphRun> glyphRuns(const QString& text, const QFont& font, QPaintDevice* device) {
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QList<QGlyphRun> runs = layout.glyphRuns();
    const double baseline = line.isValid() ? line.ascent() : 0.0;
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions) {
            // The layout measures down from the top of the line. With an ascent of 12, a glyph at
            // y = 12 moves to 0, so draw() can place the run by its baseline.
            position.ry() -= baseline;
        }
        run.setPositions(positions);
    }
    return runs;
}

// The glyphs of a text drawn before, kept; none the first time. Laying a text out to keep its
// glyphs costs more than drawing it once, and a cursor's labels change with every move.
const QList<QGlyphRun>* keptGlyphRuns(const QString& text, const QFont& font, QPaintDevice* device) {
    // The first call for a key stores an empty optional and returns null, the second lays the
    // glyphs out, and later ones reuse them. Emptying the map starts this over.
    bool firstTime = false;
    std::optional<QList<QGlyphRun>>& runs = kept<std::optional<QList<QGlyphRun>>>(text, font, device, [&] {
        firstTime = true;
        return std::optional<QList<QGlyphRun>>();
    });
    if (firstTime) {
        return nullptr;
    }
    if (!runs) {
        runs = glyphRuns(text, font, device);
    }
    return &*runs;
}
} // namespace

TTFText::TTFText(const QString& text, const QFont& font, const QPaintDevice* device)
    : TTFText(LabelBox{text, ChartColour::Transparent}, font, device) {}

TTFText::TTFText(const LabelBox& label, const QFont& font, const QPaintDevice* device)
    : label_(label), font_(font) {
    const TextMetrics metrics = measured(label_.text, font_, device ? device : &metricsDevice());
    textWidth_ = metrics.width;
    ascent_ = metrics.ascent;
    width_ = int(std::ceil(textWidth_));
    // Rounded up once, after adding: 11.3 + 3.4 gives 15, where rounding each part would give 16.
    height_ = int(std::ceil(metrics.ascent + metrics.descent));
}

// The alignment tells which point of the box lies at (x, y); a value without a case leaves that
// coordinate as the left or top edge. Halves are cut to whole pixels: a width of 41 centred on 100
// starts at 80.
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
        const QPointF baseline(left, top + ascent_);
        if (const QList<QGlyphRun>* runs = keptGlyphRuns(label_.text, font_, painter.device())) {
            for (const QGlyphRun& run : *runs) {
                painter.drawGlyphRun(baseline, run);
            }
        } else {
            painter.drawText(baseline, label_.text);
        }
    }
    painter.restore();
}

// Marks the pixels within a square of reach around each glyph pixel, on a picture that extends
// past the box by reach on every side. One mask is held per text and font: asking for another
// reach rebuilds it in place, which changes what an earlier reference shows. The initial -1
// matches no reach of zero or more.
const TTFText::NearGlyphs& TTFText::nearGlyphs(int reach) const {
    NearGlyphs& mask = kept<NearGlyphs>(label_.text, font_, &metricsDevice(), [] {
        return NearGlyphs{-1, 0, 0, {}};
    });
    if (mask.reach == reach) {
        return mask;
    }
    // The glyphs alone, drawn where the grown box puts them.
    QImage glyphs(width_ + 2 * reach, height_ + 2 * reach, QImage::Format_ARGB32_Premultiplied);
    glyphs.setDotsPerMeterX(ChartFont::DotsPerMeter);
    glyphs.setDotsPerMeterY(ChartFont::DotsPerMeter);
    glyphs.fill(Qt::transparent);
    {
        // Measuring and drawing here use other maps than the mask's, so the reference held above
        // stays valid. The scope ends the painter before the pixels are read.
        QPainter painter(&glyphs);
        TTFText(label_.text, font_).draw(painter, reach, reach, ChartColour::Black, TopLeft);
    }
    mask = {reach, glyphs.width(), glyphs.height(),
            std::vector<std::uint8_t>(std::size_t(glyphs.width()) * std::size_t(glyphs.height()))};
    for (int y = 0; y < mask.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y));
        for (int x = 0; x < mask.width; ++x) {
            if (qAlpha(row[x]) == 0) {
                continue;
            }
            for (int around = std::max(0, y - reach); around <= std::min(mask.height - 1, y + reach);
                 ++around) {
                std::uint8_t* marked = mask.pixels.data() + std::size_t(around) * std::size_t(mask.width);
                // With a reach of 2, a glyph pixel at column 10 marks columns 8 to 12; the + 1
                // makes the end exclusive.
                std::fill(marked + std::max(0, x - reach), marked + std::min(mask.width - 1, x + reach) + 1,
                          std::uint8_t(1));
            }
        }
    }
    return mask;
}
