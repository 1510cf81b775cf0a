#pragma once

#include "chart/render/Colour.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

class DrawArea;
class QPainter;

// A text laid out in a font, with its width and height known before it is drawn.
//
// The text may carry mark-up tags of the form <*font,bgColor=RRGGBB*> ... <*/font*>: the text
// inside such a block is drawn on a filled box of that colour (AARRGGBB with eight digits). A
// plain <*font*> opens a block that keeps the current style; <*/font*> closes the latest block.
// color=RRGGBB inside a font tag sets the text colour of the block.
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

    // Lays the text out for drawing on target (which also gives the resolution), or on a chart
    // image of the default resolution when target is null.
    TTFText(const QString& markup, const QFont& font, DrawArea* target = nullptr);

    int width() const { return width_; }
    int height() const { return height_; }
    // The text without its mark-up.
    QString plainText() const;

    // The box the text covers when drawn at (x, y) with the alignment.
    QRect boxAt(int x, int y, int alignment) const;

    // Draws on the target given at construction.
    void draw(int x, int y, Colour colour, int alignment = TopLeft) const;
    void draw(QPainter& painter, int x, int y, Colour colour, int alignment = TopLeft) const;

private:
    struct Run {
        QString text;
        double x = 0.0;
        double width = 0.0;
        std::optional<Colour> background;
        std::optional<Colour> colour;
    };

    void parse(const QString& markup);

    QFont font_;
    DrawArea* target_ = nullptr;
    std::vector<Run> runs_;
    double ascent_ = 0.0;
    int width_ = 0;
    int height_ = 0;
};
