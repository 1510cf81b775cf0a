#include "chart/core/LineDecimation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// A transform to pixels as offset + value * scale, without a division per point.
struct PixelScale {
    double xScale = 0.0;
    double xOffset = 0.0;
    double yScale = 0.0;
    double yOffset = 0.0;

    PixelScale(const LinearTransform& xAxis, const LinearTransform& yAxis)
        : xScale(scaleOf(xAxis)), xOffset(xAxis.pixelLow - xAxis.valueLow * xScale), yScale(scaleOf(yAxis)),
          yOffset(yAxis.pixelLow - yAxis.valueLow * yScale) {}

    double pixelX(double x) const { return xOffset + x * xScale; }
    double pixelY(double y) const { return yOffset + y * yScale; }

    static double scaleOf(const LinearTransform& t) {
        return t.valueHigh == t.valueLow ? 0.0 : (t.pixelHigh - t.pixelLow) / (t.valueHigh - t.valueLow);
    }
};

// Collects the points of one pixel column and emits first, lowest, highest, last in index order.
// Only their indices are kept while the column fills: it takes tens of points at a time.
class ColumnReducer {
public:
    ColumnReducer(std::vector<PixelPoint>& out, const double* xs, const double* ys, const PixelScale& scale)
        : out_(out), xs_(xs), ys_(ys), scale_(scale) {}

    void add(int index, double pixelX, double pixelY) {
        // Most points fall into the column of the point before: the column is worked out only
        // for those that may not.
        if (count_ == 0 || !(pixelX >= column_ && pixelX < column_ + 1.0)) {
            const double column = std::floor(pixelX);
            if (count_ > 0 && column != column_) {
                flush();
            }
            if (count_ == 0) {
                column_ = column;
            }
        }
        if (count_ == 0) {
            first_ = last_ = low_ = high_ = index;
            lowY_ = highY_ = pixelY;
        } else {
            last_ = index;
            // Pixel y grows downwards: "lowest" and "highest" are on screen, the order does not
            // matter. Selected without branches: for a noisy series they are a coin toss.
            const bool lower = pixelY < lowY_;
            const bool higher = pixelY > highY_;
            low_ = lower ? index : low_;
            lowY_ = lower ? pixelY : lowY_;
            high_ = higher ? index : high_;
            highY_ = higher ? pixelY : highY_;
        }
        ++count_;
    }

    void flush() {
        if (count_ == 0) {
            return;
        }
        int picks[4] = {first_, low_, high_, last_};
        std::sort(std::begin(picks), std::end(picks));
        int previous = -1;
        for (const int pick : picks) {
            if (pick != previous) {
                out_.push_back({scale_.pixelX(xs_[pick]), scale_.pixelY(ys_[pick])});
                previous = pick;
            }
        }
        count_ = 0;
    }

private:
    std::vector<PixelPoint>& out_;
    const double* xs_;
    const double* ys_;
    PixelScale scale_;
    double column_ = 0.0;
    int count_ = 0;
    int first_ = 0;
    int last_ = 0;
    int low_ = 0;
    int high_ = 0;
    double lowY_ = 0.0;
    double highY_ = 0.0;
};
} // namespace

void toPixelPolyline(const double* xs, const double* ys, int count, double noValue,
                     const LinearTransform& xAxis, const LinearTransform& yAxis, Decimation decimation,
                     PixelPolyline& out) {
    out.clear();
    // Decimated, a run keeps at most four points per pixel column.
    const double columns = std::fabs(xAxis.pixelHigh - xAxis.pixelLow) + 4.0;
    out.points.reserve(std::size_t(
        decimation == Decimation::PerPixelColumn ? std::min<double>(count, 4.0 * columns) : count));
    const PixelScale scale(xAxis, yAxis);
    ColumnReducer reducer(out.points, xs, ys, scale);
    bool inRun = false;
    for (int i = 0; i < count; ++i) {
        if (ys[i] == noValue || xs[i] == noValue) {
            if (inRun) {
                reducer.flush();
            }
            inRun = false;
            continue;
        }
        if (!inRun) {
            out.runStarts.push_back(int(out.points.size()));
            inRun = true;
        }
        const double x = scale.pixelX(xs[i]);
        const double y = scale.pixelY(ys[i]);
        if (decimation == Decimation::PerPixelColumn) {
            reducer.add(i, x, y);
        } else {
            out.points.push_back({x, y});
        }
    }
    reducer.flush();
}

void LineStrokes::reset(int first, int last) {
    firstColumn = first;
    spans.assign(std::size_t(std::max(0, last - first + 1)), Span{1.0, 0.0});
    segments.clear();
    dots.clear();
}

void LineStrokes::addToColumn(int column, double y1, double y2) {
    const int index = column - firstColumn;
    if (index < 0 || index >= int(spans.size())) {
        return;
    }
    Span& span = spans[std::size_t(index)];
    const double top = std::min(y1, y2);
    const double bottom = std::max(y1, y2);
    if (span.top > span.bottom) {
        span = {top, bottom};
    } else {
        span.top = std::min(span.top, top);
        span.bottom = std::max(span.bottom, bottom);
    }
}

namespace {
// Less than this many pixels wide and more than twice as high as wide: drawn as column spans.
constexpr double SteepMaximumWidth = 2.0;

bool isSteep(PixelPoint from, PixelPoint to) {
    const double width = std::fabs(to.x - from.x);
    return width < SteepMaximumWidth && std::fabs(to.y - from.y) > 2.0 * width;
}
} // namespace

void toStrokes(const PixelPolyline& line, int firstColumn, int lastColumn, LineStrokes& out) {
    out.reset(firstColumn, lastColumn);
    for (int run = 0; run < line.runCount(); ++run) {
        const int begin = line.runStarts[std::size_t(run)];
        const int end = line.runEnd(run);
        if (end - begin == 1) {
            const PixelPoint point = line.points[std::size_t(begin)];
            if (point.x >= firstColumn - 1 && point.x < lastColumn + 2) {
                out.dots.push_back(point);
            }
            continue;
        }
        for (int i = begin; i + 1 < end; ++i) {
            const PixelPoint from = line.points[std::size_t(i)];
            const PixelPoint to = line.points[std::size_t(i + 1)];
            if (std::max(from.x, to.x) < firstColumn - 1 || std::min(from.x, to.x) >= lastColumn + 2) {
                continue;
            }
            if (!isSteep(from, to)) {
                out.segments.push_back({from, to});
                continue;
            }
            const PixelPoint& left = from.x <= to.x ? from : to;
            const PixelPoint& right = from.x <= to.x ? to : from;
            const int firstSpan = int(std::floor(left.x));
            const int lastSpan = int(std::floor(right.x));
            for (int column = firstSpan; column <= lastSpan; ++column) {
                if (right.x == left.x) {
                    out.addToColumn(column, left.y, right.y);
                    continue;
                }
                const double enter = std::max(double(column), left.x);
                const double leave = std::min(double(column + 1), right.x);
                const double slope = (right.y - left.y) / (right.x - left.x);
                out.addToColumn(column, left.y + (enter - left.x) * slope, left.y + (leave - left.x) * slope);
            }
        }
    }
}
