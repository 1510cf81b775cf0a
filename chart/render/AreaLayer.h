#pragma once

#include "chart/render/Axis.h"
#include "chart/render/Layer.h"

#include <algorithm>

// Fills the area between each data set's points and the zero line of its y axis, and outlines
// it in the border colour.
class AreaLayer : public Layer {
public:
    AreaLayer(const Axis& primaryYAxis, const Axis& secondaryYAxis)
        : Layer(Kind::Area, primaryYAxis, secondaryYAxis) {}

    // The pixel y of the areas' base: zero on the layer's y axis, held within its scale. Valid
    // once the chart is laid out.
    double basePixel() const {
        const Axis& axis = yAxis();
        return axis.pixelOf(std::clamp(0.0, std::min(axis.lowerLimit(), axis.upperLimit()),
                                       std::max(axis.lowerLimit(), axis.upperLimit())));
    }
};
