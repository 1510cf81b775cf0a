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

    // Solid: the areas as above. ByShareInColumn: each data set's values are shares from 0 to 1
    // (1 for a point that counts in full, 0 for one that does not), and every pixel column of the
    // plot is filled from the zero line to 1, in the data set's colour with its opacity scaled by
    // the mean share of the points that fall into the column; a column without points takes the
    // share of the next point, as an area from the point before would cover it.
    enum class Shading { Solid, ByShareInColumn };
    void setShading(Shading shading) { shading_ = shading; }
    Shading shading() const { return shading_; }

    // The pixel y of the areas' base: zero on the layer's y axis, held within its scale. Valid
    // once the chart is laid out.
    double basePixel() const {
        const Axis& axis = yAxis();
        return axis.pixelOf(std::clamp(0.0, std::min(axis.lowerLimit(), axis.upperLimit()),
                                       std::max(axis.lowerLimit(), axis.upperLimit())));
    }

private:
    Shading shading_ = Shading::Solid;
};
