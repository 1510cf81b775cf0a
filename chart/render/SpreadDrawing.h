#pragma once

#include <optional>

class Axis;
class DrawingSurface;
class SpreadLayer;
class XYChart;
struct ColumnSummary;

// Draws a spread layer's columns as rectangles of whole pixels: each column from the pixel of its
// start to that of its end, at least one pixel wide.
void drawSpreadLayer(DrawingSurface& surface, const XYChart& chart, const SpreadLayer& layer);

// The pixel columns, left to right, that drawSpreadLayer fills for a column on the x axis; none for
// a column without replies, which draws nothing.
struct SpreadColumnPixels {
    int left = 0;
    int right = 0;
};
class SpreadColumnPlacement {
public:
    explicit SpreadColumnPlacement(const Axis& xAxis);
    std::optional<SpreadColumnPixels> operator()(const ColumnSummary& column) const;

private:
    double origin_;
    double slope_;
};
