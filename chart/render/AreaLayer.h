#pragma once

#include "chart/render/Layer.h"

// Fills the area between each data set's points and the zero line of its y axis, and outlines
// it in the border colour.
class AreaLayer : public Layer {
public:
    AreaLayer(const Axis& primaryYAxis, const Axis& secondaryYAxis)
        : Layer(Kind::Area, primaryYAxis, secondaryYAxis) {}
};
