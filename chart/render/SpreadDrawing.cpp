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

// An axis's pixels as a line through two of them, rounded to the nearest, a half up: the columns
// of a whole day call it thousands of times, and a division and the library's rounding call each
// time cost more than their thin rectangles.
class PixelsOf {
public:
    explicit PixelsOf(const Axis& axis) : origin_(axis.pixelOf(0.0)), slope_(axis.pixelOf(1.0) - origin_) {}
    int operator()(double value) const { return at(origin_, slope_, value); }
    static int at(double origin, double slope, double value) {
        const double pixel = std::clamp(origin + value * slope, -Reach, Reach);
        // Truncating a positive number is taking its floor.
        return static_cast<int>(pixel + Reach + 0.5) - static_cast<int>(Reach);
    }

private:
    static constexpr double Reach = 1e6;
    double origin_;
    double slope_;
};

// The one colour that, filled once, looks as `over` filled over `under` (colours keep their
// transparency in the top byte): the inner band is drawn so, not over the outer one, which halves
// the pixels blended in the smoke's middle.
Colour compositeOf(Colour under, Colour over) {
    const double underAlpha = (255 - (under >> 24)) / 255.0;
    const double overAlpha = (255 - (over >> 24)) / 255.0;
    const double alpha = 1.0 - (1.0 - underAlpha) * (1.0 - overAlpha);
    if (alpha <= 0.0) {
        return ChartColour::Transparent;
    }
    Colour result = Colour(std::lround(255.0 - alpha * 255.0)) << 24;
    for (const int shift : {16, 8, 0}) {
        const double channel = (((under >> shift) & 0xFF) * underAlpha * (1.0 - overAlpha) +
                                ((over >> shift) & 0xFF) * overAlpha) /
                               alpha;
        result |= Colour(std::clamp(std::lround(channel), 0L, 255L)) << shift;
    }
    return result;
}
} // namespace

SpreadColumnPlacement::SpreadColumnPlacement(const Axis& xAxis)
    : origin_(xAxis.pixelOf(0.0)), slope_(xAxis.pixelOf(1.0) - origin_) {}

std::optional<SpreadColumnPixels> SpreadColumnPlacement::operator()(const ColumnSummary& column) const {
    if (column.replies() == 0) {
        return std::nullopt;
    }
    const int left = PixelsOf::at(origin_, slope_, column.start);
    // Up to the next column's first pixel, and at least this one.
    return SpreadColumnPixels{left, std::max(left, PixelsOf::at(origin_, slope_, column.end) - 1)};
}

void drawSpreadLayer(DrawingSurface& surface, const XYChart& chart, const SpreadLayer& layer) {
    const SpreadColumnPlacement place(chart.xAxis());
    const PixelsOf yPixel(layer.yAxis());
    const QRect area = surface.area();
    std::vector<QRect> outer;
    std::vector<QRect> inner;
    std::map<Colour, std::vector<QRect>> byLoss;
    const auto band = [&](int left, int right, double low, double high) {
        const int top = yPixel(high);
        const int bottom = yPixel(low);
        return QRect(QPoint(left, std::min(top, bottom)), QPoint(right, std::max(top, bottom)));
    };
    for (const ColumnSummary& column : layer.columns()) {
        const std::optional<SpreadColumnPixels> pixels = place(column);
        if (!pixels) {
            continue;
        }
        const auto [left, right] = *pixels;
        if (right < area.left() || left > area.right()) {
            continue;
        }
        const Colour loss = layer.lossColour(column.lostShare());
        if (layer.look() == SpreadLayer::Look::Span) {
            byLoss[loss].push_back(band(left, right, column.lowest, column.highest));
            continue;
        }
        // Top to bottom: p95 to p75 outer, p75 to p25 inner, p25 to p5 outer.
        const QRect whole = band(left, right, column.p5, column.p95);
        const QRect middle = band(left, right, column.p25, column.p75);
        if (middle.top() > whole.top()) {
            outer.push_back(QRect(QPoint(left, whole.top()), QPoint(right, middle.top() - 1)));
        }
        inner.push_back(middle);
        if (whole.bottom() > middle.bottom()) {
            outer.push_back(QRect(QPoint(left, middle.bottom() + 1), QPoint(right, whole.bottom())));
        }
        const int median = yPixel(column.p50);
        byLoss[loss].push_back(QRect(left, median - MedianWidth / 2, right - left + 1, MedianWidth));
    }
    surface.fill(outer, layer.outerColour());
    surface.fill(inner, compositeOf(layer.outerColour(), layer.innerColour()));
    for (const auto& [colour, rects] : byLoss) {
        surface.fill(rects, colour);
    }
}
