#pragma once

#include "chart/render/Colour.h"

#include <QString>

// A text to draw, on a filled box of its own colour unless that colour is transparent (the
// track cursor's labels are white text on a black or data-set-coloured box).
struct LabelBox {
    QString text;
    Colour background = ChartColour::Transparent;
};
