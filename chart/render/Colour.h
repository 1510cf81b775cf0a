#pragma once

#include <QColor>
#include <cstdint>

// Chart colours are 0xAARRGGBB where the top byte is the transparency: 0x00 is opaque and 0xFF is
// invisible. Keeping this convention at the chart's surface lets callers pass colours as plain
// integers; the conversion to Qt's alpha happens only here.
using Colour = std::uint32_t;

namespace ChartColour {
inline constexpr Colour Transparent = 0xFF000000u;
inline constexpr Colour White = 0xFFFFFFu;
inline constexpr Colour Black = 0x000000u;
// Stands for "the axis line's colour" where an axis takes a tick or title colour.
inline constexpr Colour SameAsLine = 0xFFFFFFFFu;

inline constexpr bool isTransparent(Colour colour) {
    return (colour >> 24) == 0xFF;
}

inline constexpr bool isOpaque(Colour colour) {
    return (colour >> 24) == 0;
}

inline QColor toQColor(Colour colour) {
    return QColor(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF),
                  255 - int(colour >> 24));
}
} // namespace ChartColour
