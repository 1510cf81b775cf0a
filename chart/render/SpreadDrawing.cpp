#include "chart/render/SpreadDrawing.h"

#include "chart/render/DrawingSurface.h"
#include "chart/render/SpreadLayer.h"
#include "chart/render/XYChart.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {
// The median line's thickness in pixels.
constexpr int MedianWidth = 2;

int pixelOf(const Axis& axis, double value) {
    return static_cast<int>(std::lround(std::clamp(axis.pixelOf(value), -1e6, 1e6)));
}
} // namespace

void drawSpreadLayer(DrawingSurface& surface, const XYChart& chart, const SpreadLayer& layer) {
    const Axis& xAxis = chart.xAxis();
    const Axis& yAxis = layer.yAxis();
    const QRect area = surface.area();
    std::vector<QRect> outer;
    std::vector<QRect> inner;
    std::map<Colour, std::vector<QRect>> byLoss;
    const auto band = [&](int left, int right, double low, double high) {
        const int top = pixelOf(yAxis, high);
        const int bottom = pixelOf(yAxis, low);
        return QRect(QPoint(left, std::min(top, bottom)), QPoint(right, std::max(top, bottom)));
    };
    for (const ColumnSummary& column : layer.columns()) {
        if (column.replies() == 0) {
            continue;
        }
        const int left = pixelOf(xAxis, column.start);
        // Up to the next column's first pixel, and at least this one.
        const int right = std::max(left, pixelOf(xAxis, column.end) - 1);
        if (right < area.left() || left > area.right()) {
            continue;
        }
        const Colour loss = layer.lossColour(column.lostShare());
        if (layer.look() == SpreadLayer::Look::Span) {
            byLoss[loss].push_back(band(left, right, column.lowest, column.highest));
            continue;
        }
        outer.push_back(band(left, right, column.p5, column.p95));
        inner.push_back(band(left, right, column.p25, column.p75));
        const int median = pixelOf(yAxis, column.p50);
        byLoss[loss].push_back(QRect(left, median - MedianWidth / 2, right - left + 1, MedianWidth));
    }
    surface.fill(outer, layer.outerColour());
    surface.fill(inner, layer.innerColour());
    for (const auto& [colour, rects] : byLoss) {
        surface.fill(rects, colour);
    }
}
