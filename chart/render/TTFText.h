#pragma once

#include "chart/render/Colour.h"
#include "chart/render/LabelBox.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class QPaintDevice;
class QPainter;

// A text laid out in a font, with its width and height known before it is drawn, optionally on
// a filled box that covers exactly its width and height. A value: it is drawn with a painter on
// whatever surface holds one.
class TTFText {
public:
    // Where a draw position sits on the text: the digits of a phone keypad, 7 = top-left,
    // 5 = centre, 4 = left edge and vertical middle, 6 = right edge and vertical middle.
    enum Alignment {
        BottomLeft = 1,
        BottomCenter = 2,
        BottomRight = 3,
        Left = 4,
        Center = 5,
        Right = 6,
        TopLeft = 7,
        TopCenter = 8,
        TopRight = 9
    };

    // Lays the text out for drawing at the resolution of device, or of a chart image of the
    // default resolution when device is null.
    TTFText(const QString& text, const QFont& font, const QPaintDevice* device = nullptr);
    TTFText(const LabelBox& label, const QFont& font, const QPaintDevice* device = nullptr);

    int width() const { return width_; }
    int height() const { return height_; }
    const QString& text() const { return label_.text; }

    // The box the text covers when drawn at (x, y) with the alignment.
    QRect boxAt(int x, int y, int alignment) const;

    void draw(QPainter& painter, int x, int y, Colour colour, int alignment = TopLeft) const;

    // Which pixels lie within reach pixels of the text's glyphs (not its box), over its box grown
    // by reach on every side: row by row, 1 for those that do. Kept, as the glyphs are, for the
    // texts drawn again and again.
    struct NearGlyphs {
        int reach = 0;
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;

        bool at(int x, int y) const {
            return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0;
        }
    };
    const NearGlyphs& nearGlyphs(int reach) const;

private:
    LabelBox label_;
    QFont font_;
    double textWidth_ = 0.0;
    double ascent_ = 0.0;
    int width_ = 0;
    int height_ = 0;
};
