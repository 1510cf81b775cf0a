/*
 * Turns template units into whole pixels from a base width and height; widening yields a new
 * object and leaves the height alone.
 */
#include "ui/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <cmath>

// A base that is zero or negative falls back to its reference value, width and height separately.
DialogUnits::DialogUnits(double baseWidth, double baseHeight)
    : baseWidth_(baseWidth > 0 ? baseWidth : ReferenceBaseWidth),
      baseHeight_(baseHeight > 0 ? baseHeight : ReferenceBaseHeight) {}

DialogUnits DialogUnits::ofFont(const QFont& font) {
    const QFontMetrics metrics(font);
    // For instance, 310 pixels for all the letters give 310 / 26 = 11, and (11 + 1) / 2 = 6.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The sum over 26 letter pairs, halved with the half rounded up, as the definition has it.
    const int averageWidth = (letters / 26 + 1) / 2;
    return DialogUnits(averageWidth, metrics.height());
}

DialogUnits DialogUnits::widened(double factor) const {
    return DialogUnits(baseWidth_ * factor, baseHeight_);
}

int DialogUnits::toPixelsX(int units) const {
    return static_cast<int>(std::lround(units * baseWidth_ / 4.0));
}

int DialogUnits::toPixelsY(int units) const {
    return static_cast<int>(std::lround(units * baseHeight_ / 8.0));
}

// At base width 6, x 5 and width 141 give edges 8 and 219, so 211 pixels; the width rounded alone
// would give 212.
QRect DialogUnits::toPixels(int x, int y, int width, int height) const {
    const int left = toPixelsX(x);
    const int top = toPixelsY(y);
    return {left, top, toPixelsX(x + width) - left, toPixelsY(y + height) - top};
}

QSize DialogUnits::toPixels(int width, int height) const {
    return {toPixelsX(width), toPixelsY(height)};
}
