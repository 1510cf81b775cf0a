#pragma once

#include "chart/render/Layer.h"

// Joins the points of each data set with straight lines.
class LineLayer : public Layer {
public:
    enum class FastLineMode { Off, On, Unsmoothed };

    LineLayer(const Axis& primaryYAxis, const Axis& secondaryYAxis)
        : Layer(Kind::Line, primaryYAxis, secondaryYAxis) {}

    // Dashed: drawn in DashColumns pixel columns, then left out for DashGapColumns, counted
    // from the column of x value 0, so that a picture moved by whole columns keeps its dashes.
    enum class LineStyle { Solid, Dashed };
    static constexpr int DashColumns = 6;
    static constexpr int DashGapColumns = 5;

    void setLineWidth(int width) { lineWidth_ = width; }
    void setLineStyle(LineStyle style) { lineStyle_ = style; }
    // On: points that fall into one pixel column are thinned to what is visible there before
    // drawing, so that views of many thousands of samples stay fast. Unsmoothed: each part within
    // two columns fills its columns without anti-aliasing, however flat (toColumnStrokes); for a
    // thin line beside the one that matters.
    void setFastLineMode(FastLineMode mode) { fastLineMode_ = mode; }

    int lineWidth() const { return lineWidth_; }
    LineStyle lineStyle() const { return lineStyle_; }
    FastLineMode fastLineMode() const { return fastLineMode_; }

private:
    int lineWidth_ = 1;
    LineStyle lineStyle_ = LineStyle::Solid;
    FastLineMode fastLineMode_ = FastLineMode::Off;
};
