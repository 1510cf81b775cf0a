#pragma once

#include "chart/LinearTransform.h"

#include <vector>

struct PixelPoint {
    double x = 0.0;
    double y = 0.0;
};

// A line in pixels, broken into runs at no-value points: run r holds
// points[runStarts[r] .. runStarts[r + 1] - 1] (the last run ends at points.size()).
struct PixelPolyline {
    std::vector<PixelPoint> points;
    std::vector<int> runStarts;

    void clear() {
        points.clear();
        runStarts.clear();
    }
    int runCount() const { return int(runStarts.size()); }
    int runEnd(int run) const { return run + 1 < runCount() ? runStarts[run + 1] : int(points.size()); }
};

enum class Decimation { None, PerPixelColumn };

// Transforms the points to pixels and splits them at no-value points. With PerPixelColumn, the
// points of a run that fall into one pixel column are reduced to the first, the lowest, the
// highest and the last of them, in their original order: what a line drawn through all of them
// covers at pixel resolution stays the same, while a view of 50,000 samples shrinks to about four
// points per column.
void toPixelPolyline(const double* xs, const double* ys, int count, double noValue,
                     const LinearTransform& xAxis, const LinearTransform& yAxis, Decimation decimation,
                     PixelPolyline& out);
