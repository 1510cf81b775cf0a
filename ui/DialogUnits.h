#pragma once

#include <QRect>

class QFont;

// Converts dialog-template units to pixels. A horizontal unit is a quarter of the base width and a
// vertical unit an eighth of the base height, the base being the average character width and the
// line height of the font the window shows its text in: the layout grows with the font, and with
// the screen's DPI through it.
class DialogUnits {
public:
    // The base of the font the template was laid out with, 8 points at 96 dpi.
    static constexpr double ReferenceBaseWidth = 6;
    static constexpr double ReferenceBaseHeight = 13;

    explicit DialogUnits(double baseWidth = ReferenceBaseWidth, double baseHeight = ReferenceBaseHeight);

    // The base of a font as dialog units define it: the average advance of the 52 letters A-Z and
    // a-z, rounded half up to whole pixels, and the height of a line of text.
    static DialogUnits ofFont(const QFont& font);

    // The same units with the base width grown by factor: for texts wider than the average letter.
    DialogUnits widened(double factor) const;

    double baseWidth() const { return baseWidth_; }
    double baseHeight() const { return baseHeight_; }

    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    // Edges are mapped one by one, so controls that touch in units still touch in pixels.
    QRect toPixels(int x, int y, int width, int height) const;
    QSize toPixels(int width, int height) const;

private:
    double baseWidth_;
    double baseHeight_;
};
