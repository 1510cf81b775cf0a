#pragma once

#include "chart/core/LinearTransform.h"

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

// How a thick line is drawn fast: parts that run steeply through one or two pixel columns become
// vertical spans per column, filled without anti-aliasing (at that slope it changes nothing you
// can see, and anti-aliased rasterising costs time in proportion to the height covered); all
// other parts stay segments, drawn anti-aliased.
struct LineStrokes {
    struct Span {
        double top = 0.0;
        double bottom = 0.0;
    };
    struct Segment {
        PixelPoint from;
        PixelPoint to;
    };

    int firstColumn = 0;
    // spans[c - firstColumn] covers column c; top > bottom marks an empty column.
    std::vector<Span> spans;
    std::vector<Segment> segments;
    // Runs of a single point, drawn as a dot.
    std::vector<PixelPoint> dots;

    void reset(int first, int last);
    void addToColumn(int column, double y1, double y2);
};

// Splits a polyline into strokes for the columns firstColumn .. lastColumn; what lies wholly
// outside them is dropped.
void toStrokes(const PixelPolyline& line, int firstColumn, int lastColumn, LineStrokes& out);

// The strokes of a thin line drawn without smoothing, straight from its points (as
// toPixelPolyline takes them) in one pass: every part that lies within two pixel columns, flat or
// steep, is a span of each column it crosses; longer parts stay segments, and runs of one point
// dots. For a line beside the one that matters, whose smoothed segments would cost as much as
// that one's. The x values must not fall.
void toColumnStrokes(const double* xs, const double* ys, int count, double noValue,
                     const LinearTransform& xAxis, const LinearTransform& yAxis, int firstColumn,
                     int lastColumn, LineStrokes& out);
