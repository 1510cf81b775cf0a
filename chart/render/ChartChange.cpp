#include "chart/render/ChartChange.h"

#include "chart/render/SpreadDrawing.h"
#include "chart/render/XYChart.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>

namespace {
bool sameLook(const Layer& a, const Layer& b) {
    if (a.kind() == Layer::Kind::Spread || b.kind() == Layer::Kind::Spread) {
        if (a.kind() != b.kind() || a.yAxis().edge() != b.yAxis().edge()) {
            return false;
        }
        const auto& spreadA = static_cast<const SpreadLayer&>(a);
        const auto& spreadB = static_cast<const SpreadLayer&>(b);
        return spreadA.look() == spreadB.look() && spreadA.outerColour() == spreadB.outerColour() &&
               spreadA.innerColour() == spreadB.innerColour() &&
               spreadA.lossColours() == spreadB.lossColours();
    }
    if (a.kind() != b.kind() || a.yAxis().edge() != b.yAxis().edge() ||
        a.breaksAtNoValue() != b.breaksAtNoValue() || a.borderColour() != b.borderColour() ||
        a.isComparison() != b.isComparison() || a.dataSetCount() != b.dataSetCount()) {
        return false;
    }
    for (int i = 0; i < a.dataSetCount(); ++i) {
        if (a.dataSet(i).colour() != b.dataSet(i).colour()) {
            return false;
        }
    }
    if (a.kind() == Layer::Kind::Line) {
        const auto& lineA = static_cast<const LineLayer&>(a);
        const auto& lineB = static_cast<const LineLayer&>(b);
        return lineA.lineWidth() == lineB.lineWidth() && lineA.fastLineMode() == lineB.fastLineMode();
    }
    return static_cast<const AreaLayer&>(a).shading() == static_cast<const AreaLayer&>(b).shading();
}

enum class XScale { Same, MayDiffer };

bool sameFrame(const XYChart& a, const XYChart& b, XScale xScale = XScale::Same) {
    if (a.layerCount() != b.layerCount()) {
        return false;
    }
    for (int z = 0; z < a.layerCount(); ++z) {
        if (!sameLook(a.layerByZ(z), b.layerByZ(z))) {
            return false;
        }
    }
    return a.width() == b.width() && a.height() == b.height() && a.background() == b.background() &&
           a.border() == b.border() && a.plotAreaLeft() == b.plotAreaLeft() &&
           a.plotAreaRight() == b.plotAreaRight() && a.plotAreaTop() == b.plotAreaTop() &&
           a.plotAreaBottom() == b.plotAreaBottom() && a.plotAreaBackground() == b.plotAreaBackground() &&
           a.plotAreaBorder() == b.plotAreaBorder() && a.horizontalGridColour() == b.horizontalGridColour() &&
           a.verticalGridColour() == b.verticalGridColour() && a.clippingMargin() == b.clippingMargin() &&
           (xScale == XScale::Same ? a.xAxis() == b.xAxis() : a.xAxis().sameLookAs(b.xAxis())) &&
           a.yAxis() == b.yAxis() && a.yAxis2() == b.yAxis2();
}

// The first index below count where the arrays, read as value(i) would read them (missing
// entries are NoValue), differ.
int firstDifference(std::span<const double> a, std::span<const double> b, int count) {
    const int common = std::min({count, int(a.size()), int(b.size())});
    const int same = int(std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin());
    if (same < common) {
        return same;
    }
    auto at = [](std::span<const double> values, int i) {
        return i < int(values.size()) ? values[std::size_t(i)] : NoChartValue;
    };
    for (int i = common; i < count; ++i) {
        if (at(a, i) != at(b, i)) {
            return i;
        }
    }
    return count;
}

// The first point of b whose x or any value differs from point `skipped` + i of a; the points a
// and b share when none does.
int firstDifferentPoint(const Layer& a, const Layer& b, int skipped = 0) {
    if (a.xData().empty() != b.xData().empty()) {
        return 0;
    }
    auto tail = [skipped](const std::vector<double>& values) {
        return std::span<const double>(values).subspan(std::min(std::size_t(skipped), values.size()));
    };
    const int count = std::max(0, std::min(a.pointCount() - skipped, b.pointCount()));
    int first = std::min(count, firstDifference(tail(a.xData()), b.xData(), a.xData().empty() ? 0 : count));
    for (int i = 0; i < a.dataSetCount(); ++i) {
        first = std::min(first, firstDifference(tail(a.dataSet(i).values()), b.dataSet(i).values(), count));
    }
    return first;
}

bool hasAllValues(const Layer& layer, int index) {
    for (int i = 0; i < layer.dataSetCount(); ++i) {
        if (layer.dataSet(i).value(index) == NoChartValue) {
            return false;
        }
    }
    return true;
}

// A span of pixels along x or y; empty (low > high) until a point is added.
struct PixelSpan {
    double low = INFINITY;
    double high = -INFINITY;

    bool isFiniteAndNotEmpty() const { return low <= high && std::isfinite(low) && std::isfinite(high); }
};

// Widens span by the pixel x of the layer's points from `from` on, and by what joins them to the
// points before: nothing, or the line from the last point with values when the layer bridges
// missing ones.
void addTail(const Layer& layer, const Axis& xAxis, int from, PixelSpan& span) {
    if (!layer.breaksAtNoValue()) {
        while (from > 0 && !hasAllValues(layer, from)) {
            --from;
        }
    }
    for (int i = std::max(0, from); i < layer.pointCount(); ++i) {
        const double x = layer.xValue(i);
        if (x == NoChartValue) {
            continue;
        }
        const double pixel = xAxis.pixelOf(x);
        span.low = std::min(span.low, pixel);
        span.high = std::max(span.high, pixel);
    }
}

// Widens rows by the pixel y of what the layer draws over the columns left to right: its points
// there and the one on either side (the lines that join them cross those columns), and for an
// area, its base. A layer that bridges missing points may join a point there to one anywhere: it
// takes the plot's height.
void addRows(const Layer& layer, const XYChart& chart, double left, double right, PixelSpan& rows) {
    if (!layer.breaksAtNoValue()) {
        rows.low = std::min(rows.low, double(chart.plotAreaTop()));
        rows.high = std::max(rows.high, double(chart.plotAreaBottom()));
        return;
    }
    int first = -1;
    int last = -1;
    // A pixel wider on either side: a point the rounding puts at the edge is taken, not lost.
    const double low = std::min(chart.xAxis().valueAt(left - 1), chart.xAxis().valueAt(right + 1));
    const double high = std::max(chart.xAxis().valueAt(left - 1), chart.xAxis().valueAt(right + 1));
    if (const auto inside = layer.sortedPointsBetween(low, high, layer.pointCount())) {
        first = inside->first;
        last = inside->end - 1;
    } else {
        for (int i = 0; i < layer.pointCount(); ++i) {
            const double x = layer.xValue(i);
            const double pixel = x == NoChartValue ? NAN : chart.xAxis().pixelOf(x);
            if (pixel >= left && pixel <= right) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
    }
    if (first < 0 || last < first) {
        return;
    }
    const Axis& yAxis = layer.yAxis();
    bool any = false;
    for (int i = std::max(first - 1, 0); i <= std::min(last + 1, layer.pointCount() - 1); ++i) {
        for (int set = 0; set < layer.dataSetCount(); ++set) {
            const double value = layer.dataSet(set).value(i);
            if (value == NoChartValue) {
                continue;
            }
            const double pixel = yAxis.pixelOf(value);
            rows.low = std::min(rows.low, pixel);
            rows.high = std::max(rows.high, pixel);
            any = true;
        }
    }
    if (any && layer.kind() == Layer::Kind::Area) {
        const double base = static_cast<const AreaLayer&>(layer).basePixel();
        rows.low = std::min(rows.low, base);
        rows.high = std::max(rows.high, base);
    }
}
// Whether two columns of a spread, on the same y axis, draw the same over the same pixels.
bool drawsTheSame(const ColumnSummary& a, const ColumnSummary& b) {
    return a.count == b.count && a.lost == b.lost && a.lowest == b.lowest && a.highest == b.highest &&
           a.p5 == b.p5 && a.p25 == b.p25 && a.p50 == b.p50 && a.p75 == b.p75 && a.p95 == b.p95;
}

// The pixel columns where two spreads' drawings differ, within from to `to` (exclusive): first is
// the first of them (`to` when they draw the same there) and last the farthest right that a
// column of either draws from there on. A spread's columns each fill their own stretch of pixels
// and nothing beside it: where the two draw the same columns over the same pixels, the pixels are
// the same. The columns of a are placed on aX and then moved left by `moved` pixels.
struct SpreadChange {
    int first = 0;
    int last = 0;
};
SpreadChange spreadChange(const SpreadLayer& a, const Axis& aX, int moved, const SpreadLayer& b,
                          const Axis& bX, int from, int to) {
    struct Columns {
        const std::vector<ColumnSummary>& all;
        SpreadColumnPlacement place;
        int shift;
        std::size_t next = 0;

        // The next column that draws within from to `to`, and its pixels there.
        const ColumnSummary* advance(int from, int to, SpreadColumnPixels& pixels) {
            while (next < all.size()) {
                const ColumnSummary& column = all[next++];
                const std::optional<SpreadColumnPixels> placed = place(column);
                if (!placed) {
                    continue;
                }
                pixels = {std::max(placed->left - shift, from), std::min(placed->right - shift, to - 1)};
                if (pixels.left <= pixels.right) {
                    return &column;
                }
            }
            return nullptr;
        }
    };
    Columns before{a.columns(), SpreadColumnPlacement(aX), moved};
    Columns after{b.columns(), SpreadColumnPlacement(bX), 0};
    for (;;) {
        SpreadColumnPixels old;
        SpreadColumnPixels current;
        const ColumnSummary* x = before.advance(from, to, old);
        const ColumnSummary* y = after.advance(from, to, current);
        if (!x && !y) {
            return {to, to - 1};
        }
        if (x && y && old.left == current.left && old.right == current.right && drawsTheSame(*x, *y)) {
            continue;
        }
        SpreadChange change{INT_MAX, INT_MIN};
        for (auto [column, pixels, rest] : {std::tuple{x, old, &before}, std::tuple{y, current, &after}}) {
            while (column) {
                change.first = std::min(change.first, pixels.left);
                change.last = std::max(change.last, pixels.right);
                column = rest->advance(from, to, pixels);
            }
        }
        return change;
    }
}

// How far a point's drawing reaches beside it: a thick line's square cap and its smoothed edge,
// an outline, and the line that joins it to the next column.
int reachOf(const XYChart& chart) {
    int reach = 2;
    for (int z = 0; z < chart.layerCount(); ++z) {
        if (chart.layerByZ(z).kind() == Layer::Kind::Line) {
            reach = std::max(reach, 2 * static_cast<const LineLayer&>(chart.layerByZ(z)).lineWidth() + 2);
        }
    }
    return reach;
}
} // namespace

std::optional<QRect> changedArea(const XYChart& before, const XYChart& after) {
    if (!before.isLaidOut() || !after.isLaidOut() || !sameFrame(before, after)) {
        return std::nullopt;
    }
    PixelSpan span;
    const int reach = reachOf(after);
    bool changed = false;
    for (int z = 0; z < after.layerCount(); ++z) {
        const Layer& old = before.layerByZ(z);
        const Layer& current = after.layerByZ(z);
        if (current.kind() == Layer::Kind::Spread) {
            const SpreadChange change = spreadChange(static_cast<const SpreadLayer&>(old), before.xAxis(), 0,
                                                     static_cast<const SpreadLayer&>(current), after.xAxis(),
                                                     INT_MIN / 2, INT_MAX / 2);
            if (change.first <= change.last) {
                changed = true;
                span.low = std::min(span.low, double(change.first));
                span.high = std::max(span.high, double(change.last));
            }
            continue;
        }
        const int first = firstDifferentPoint(old, current);
        if (first == old.pointCount() && first == current.pointCount()) {
            continue;
        }
        if (first == 0) {
            return std::nullopt;
        }
        changed = true;
        // The line into the first different point is drawn from the one before it.
        addTail(old, before.xAxis(), first - 1, span);
        addTail(current, after.xAxis(), first - 1, span);
    }
    if (!changed) {
        return QRect();
    }
    if (!span.isFiniteAndNotEmpty()) {
        return std::nullopt;
    }
    const QRect whole(0, 0, after.width(), after.height());
    const double left = std::max(std::floor(span.low) - reach, -1.0);
    const double right = std::min(std::ceil(span.high) + reach, double(after.width()));
    if (right < left) {
        return QRect();
    }
    // Over those columns, only the rows that the drawing of either chart reaches can differ: the
    // rest is the same background, grid and labels in both.
    PixelSpan rows;
    for (const XYChart* chart : {&before, &after}) {
        for (int z = 0; z < chart->layerCount(); ++z) {
            addRows(chart->layerByZ(z), *chart, left, right, rows);
        }
    }
    if (!rows.isFiniteAndNotEmpty()) {
        return QRect(QPoint(int(left), 0), QPoint(int(right), after.height() - 1)).intersected(whole);
    }
    const double top = std::max(std::floor(rows.low) - reach, -1.0);
    const double bottom = std::min(std::ceil(rows.high) + reach, double(after.height()));
    return QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom))).intersected(whole);
}

std::optional<PictureMove> pictureMove(const XYChart& before, const XYChart& after) {
    if (!before.isLaidOut() || !after.isLaidOut() || !sameFrame(before, after, XScale::MayDiffer)) {
        return std::nullopt;
    }
    // The x axis keeps its span and so its pixels' width; its start moves on by whole pixels.
    const Axis& oldX = before.xAxis();
    const Axis& newX = after.xAxis();
    const double oldSpan = oldX.upperLimit() - oldX.lowerLimit();
    const double newSpan = newX.upperLimit() - newX.lowerLimit();
    if (!(oldSpan > 0.0) || std::fabs(newSpan - oldSpan) > 1e-9 * oldSpan) {
        return std::nullopt;
    }
    const double moved = newX.pixelOf(newX.lowerLimit()) - newX.pixelOf(oldX.lowerLimit());
    const double pixels = std::round(moved);
    const int plotWidth = after.plotAreaRight() - after.plotAreaLeft();
    if (std::fabs(moved - pixels) > 1e-6 || pixels < 1.0 || pixels >= plotWidth) {
        return std::nullopt;
    }
    // The labels of a time axis inside the plot area would move with it.
    if (newX.labelGap() < 0 && !ChartColour::isTransparent(newX.labelColour())) {
        return std::nullopt;
    }
    PictureMove move{int(pixels), after.plotAreaRight() - int(pixels) + 1};
    move.reach = reachOf(after);
    // A spread's columns draw nothing beside them: they need no reach. Along the left edge, its
    // reach is drawn again anyway.
    int spreadChanged = move.firstChanged;
    PixelSpan span;
    for (int z = 0; z < after.layerCount(); ++z) {
        const Layer& old = before.layerByZ(z);
        const Layer& current = after.layerByZ(z);
        if (current.kind() == Layer::Kind::Spread) {
            spreadChanged =
                std::min(spreadChanged, spreadChange(static_cast<const SpreadLayer&>(old), oldX, move.pixels,
                                                     static_cast<const SpreadLayer&>(current), newX,
                                                     after.plotAreaLeft() + move.reach, move.firstChanged)
                                            .first);
            continue;
        }
        if (current.pointCount() == 0 && old.pointCount() == 0) {
            continue;
        }
        // The first point after the move is one the chart before holds too (the view's data
        // start with the last point before it): the points before it have left the view.
        if (current.pointCount() == 0 || old.xData().empty() || current.xData().empty()) {
            return std::nullopt;
        }
        const auto found = std::lower_bound(old.xData().begin(), old.xData().end(), current.xData().front());
        if (found == old.xData().end() || *found != current.xData().front()) {
            return std::nullopt;
        }
        const int skipped = int(found - old.xData().begin());
        const int first = firstDifferentPoint(old, current, skipped);
        if (first == old.pointCount() - skipped && first == current.pointCount()) {
            continue;
        }
        if (first == 0) {
            return std::nullopt;
        }
        // Placed on the x axis after the move, both charts' points from the one before the first
        // that differs.
        addTail(old, newX, skipped + first - 1, span);
        addTail(current, newX, first - 1, span);
    }
    if (span.low <= span.high) {
        if (!std::isfinite(span.low)) {
            return std::nullopt;
        }
        move.firstChanged = std::min(move.firstChanged, int(std::floor(span.low)));
    }
    // What a point draws reaches beside it (see changedArea), and the drawing cut off at the right
    // edge before the move goes on now.
    move.firstChanged =
        std::max(std::min(move.firstChanged - move.reach, spreadChanged), after.plotAreaLeft());
    return move;
}
