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

// One pixel column of a run, from its first point: where it ends (the index after its last point)
// and its lowest and highest point on screen, the first of each where several tie. Its points
// follow each other, so each is only tested for leaving the column. With GapXLeavesTheColumn, a
// missing x is not tested for: it lies beyond every column, and leaving the column catches it.
struct ColumnScan {
    int end = 0;
    int low = 0;
    int high = 0;
};

template <bool GapXLeavesTheColumn>
ColumnScan scanColumn(const double* xs, const double* ys, int first, int count, double noValue,
                      const PixelScale& scale) {
    const double column = std::floor(scale.pixelX(xs[first]));
    const double nextColumn = column + 1.0;
    ColumnScan scan{first + 1, first, first};
    double lowY = scale.pixelY(ys[first]);
    double highY = lowY;
    for (; scan.end < count; ++scan.end) {
        const double x = xs[scan.end];
        const double y = ys[scan.end];
        if (y == noValue || (!GapXLeavesTheColumn && x == noValue)) {
            break;
        }
        const double pixelX = scale.pixelX(x);
        if (!(pixelX >= column && pixelX < nextColumn)) {
            break;
        }
        // Pixel y grows downwards: "lowest" and "highest" are on screen, the order does not
        // matter. Selected without branches: for a noisy series they are a coin toss.
        const double pixelY = scale.pixelY(y);
        const bool lower = pixelY < lowY;
        const bool higher = pixelY > highY;
        scan.low = lower ? scan.end : scan.low;
        lowY = lower ? pixelY : lowY;
        scan.high = higher ? scan.end : scan.high;
        highY = higher ? pixelY : highY;
    }
    return scan;
}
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
    const auto isGap = [&](int i) { return ys[i] == noValue || xs[i] == noValue; };
    // On an axis that runs to the right, a missing x lies far beyond any column a drawn point can
    // be in: leaving the column catches it, and the scan tests one value less per point (a fifth
    // of its time).
    const bool gapXLeavesEveryColumn = !(scale.pixelX(noValue) < 1e15);
    const auto emit = [&](int i) { out.points.push_back({scale.pixelX(xs[i]), scale.pixelY(ys[i])}); };
    int i = 0;
    while (i < count) {
        if (isGap(i)) {
            ++i;
            continue;
        }
        out.runStarts.push_back(int(out.points.size()));
        if (decimation == Decimation::None) {
            for (; i < count && !isGap(i); ++i) {
                emit(i);
            }
            continue;
        }
        // One pixel column of the run at a time, its first, lowest, highest and last point kept
        // in index order.
        while (i < count && !isGap(i)) {
            const ColumnScan scan = gapXLeavesEveryColumn
                                        ? scanColumn<true>(xs, ys, i, count, noValue, scale)
                                        : scanColumn<false>(xs, ys, i, count, noValue, scale);
            const int first = i;
            const int next = scan.end;
            const int last = next - 1;
            emit(first);
            const int earlier = std::min(scan.low, scan.high);
            const int later = std::max(scan.low, scan.high);
            if (earlier != first) {
                emit(earlier);
            }
            if (later != earlier && later != first) {
                emit(later);
            }
            if (last != later && last != first) {
                emit(last);
            }
            i = next;
        }
    }
}

void LineStrokes::reset(int first, int last) {
    firstColumn = first;
    // Empty, and widened by taking the smaller top and the larger bottom.
    spans.assign(std::size_t(std::max(0, last - first + 1)), Span{INFINITY, -INFINITY});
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

void toColumnStrokes(const double* xs, const double* ys, int count, double noValue,
                     const LinearTransform& xAxis, const LinearTransform& yAxis, int firstColumn,
                     int lastColumn, LineStrokes& out) {
    out.reset(firstColumn, lastColumn);
    const PixelScale scale(xAxis, yAxis);
    LineStrokes::Span* const spans = out.spans.data();
    const auto spanCount = unsigned(out.spans.size());
    // Minimum and maximum by value, without branches: for a noisy line they are a coin toss.
    const auto lower = [](double a, double b) { return a < b ? a : b; };
    const auto higher = [](double a, double b) { return a > b ? a : b; };
    const auto cover = [&](int column, double top, double bottom) {
        const auto index = unsigned(column - firstColumn);
        if (index < spanCount) {
            LineStrokes::Span& span = spans[index];
            span.top = lower(span.top, top);
            span.bottom = higher(span.bottom, bottom);
        }
    };
    const auto inReach = [&](double x) { return x >= firstColumn - 1 && x < lastColumn + 2; };
    // A part into a column further on: spans of the columns it crosses within two, else a segment.
    const auto join = [&](PixelPoint from, PixelPoint to) {
        if (std::max(from.x, to.x) < firstColumn - 1 || std::min(from.x, to.x) >= lastColumn + 2) {
            return;
        }
        if (!(std::fabs(to.x - from.x) < SteepMaximumWidth)) {
            out.segments.push_back({from, to});
            return;
        }
        const PixelPoint& left = from.x <= to.x ? from : to;
        const PixelPoint& right = from.x <= to.x ? to : from;
        const double slope = (right.y - left.y) / (right.x - left.x);
        for (int column = int(std::floor(left.x)); column <= int(std::floor(right.x)); ++column) {
            const double y1 = left.y + (std::max(double(column), left.x) - left.x) * slope;
            const double y2 = left.y + (std::min(double(column + 1), right.x) - left.x) * slope;
            cover(column, lower(y1, y2), higher(y1, y2));
        }
    };
    PixelPoint previous;
    // The column of the previous point (its left edge, the next one's, and its number) and what
    // the parts of the line in it cover so far, written to its span when the line leaves it. A
    // point that no part in its column joins yet covers nothing there.
    double columnLeft = 0.0;
    double columnRight = 0.0;
    int column = 0;
    double top = INFINITY;
    double bottom = -INFINITY;
    bool joined = false;
    int runLength = 0;
    for (int i = 0; i <= count; ++i) {
        if (i == count || ys[i] == noValue || xs[i] == noValue) {
            if (joined) {
                cover(column, top, bottom);
            }
            joined = false;
            if (runLength == 1 && inReach(previous.x)) {
                out.dots.push_back(previous);
            }
            runLength = 0;
            continue;
        }
        const PixelPoint point{scale.pixelX(xs[i]), scale.pixelY(ys[i])};
        if (runLength > 0 && point.x >= columnLeft && point.x < columnRight) {
            // Most parts of a dense line.
            top = lower(top, point.y);
            bottom = higher(bottom, point.y);
            joined = true;
        } else if (runLength > 0 && point.x >= columnRight && point.x < columnRight + 1.0) {
            // Into the next column: split where it crosses the edge between them.
            const double edge =
                previous.y + (columnRight - previous.x) * (point.y - previous.y) / (point.x - previous.x);
            cover(column, lower(top, edge), higher(bottom, edge));
            top = lower(edge, point.y);
            bottom = higher(edge, point.y);
            joined = true;
            columnLeft = columnRight;
            columnRight += 1.0;
            ++column;
        } else {
            if (joined) {
                cover(column, top, bottom);
            }
            if (runLength > 0) {
                join(previous, point);
            }
            columnLeft = std::floor(point.x);
            columnRight = columnLeft + 1.0;
            column = int(std::max(std::min(columnLeft, 1e9), -1e9));
            top = point.y;
            bottom = point.y;
            joined = false;
        }
        ++runLength;
        previous = point;
    }
}
