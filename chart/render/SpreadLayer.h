#pragma once

#include "chart/core/ColumnSummary.h"
#include "chart/render/Layer.h"

#include <array>
#include <vector>

// Columns that each stand for many requests (ColumnSummary), drawn as what they are over their
// stretch of time. Smoke: a light band from the 5th to the 95th percentile, a darker one from the
// 25th to the 75th, and the median as a line whose colour tells the column's share of lost
// requests. Span: one band from the lowest to the highest reply, in the colour of its loss.
// The layer's points lie in the middle of the columns, so that the nearest point is the column
// under the pixel; its data sets (the band's edges) give the y axis its range.
class SpreadLayer : public Layer {
public:
    enum class Look { Smoke, Span };
    // Colours by share of lost requests: none, up to 5 %, up to 20 %, more.
    using LossColours = std::array<Colour, 4>;

    SpreadLayer(const Axis& primaryYAxis, const Axis& secondaryYAxis)
        : Layer(Kind::Spread, primaryYAxis, secondaryYAxis) {}

    void setColumns(std::vector<ColumnSummary> columns, Look look, Colour outer, Colour inner,
                    const LossColours& lossColours);

    const std::vector<ColumnSummary>& columns() const { return columns_; }
    Look look() const { return look_; }
    Colour outerColour() const { return outer_; }
    Colour innerColour() const { return inner_; }
    const LossColours& lossColours() const { return lossColours_; }
    Colour lossColour(double lostShare) const {
        return lossColours_[lostShare <= 0.0 ? 0 : lostShare <= 0.05 ? 1 : lostShare <= 0.2 ? 2 : 3];
    }

private:
    std::vector<ColumnSummary> columns_;
    Look look_ = Look::Smoke;
    Colour outer_ = ChartColour::Transparent;
    Colour inner_ = ChartColour::Transparent;
    LossColours lossColours_{};
};
