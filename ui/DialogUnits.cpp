#include "ui/DialogUnits.h"

#include <cmath>

DialogUnits::DialogUnits(double logicalDpi) : scale(logicalDpi > 0 ? logicalDpi / ReferenceDpi : 1.0) {}

int DialogUnits::toPixelsX(int units) const {
    return static_cast<int>(std::lround(units * BaseWidth * scale / 4.0));
}

int DialogUnits::toPixelsY(int units) const {
    return static_cast<int>(std::lround(units * BaseHeight * scale / 8.0));
}

QRect DialogUnits::toPixels(int x, int y, int width, int height) const {
    const int left = toPixelsX(x);
    const int top = toPixelsY(y);
    return {left, top, toPixelsX(x + width) - left, toPixelsY(y + height) - top};
}

QSize DialogUnits::toPixels(int width, int height) const {
    return {toPixelsX(width), toPixelsY(height)};
}
