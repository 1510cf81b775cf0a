/*
 * Turns samples into pixel points and splits the line into runs wherever x or y has no value.
 * toPixelPolyline() either appends each point directly or feeds it to a ColumnReducer, which holds
 * back the current pixel column until flush(). Both write to the same vector, so the reducer must
 * be flushed at each gap and after the last sample.
 */
#include "chart/LineDecimation.h"

#include <cmath>
#include <utility>

namespace {
// Collects the points of one pixel column and emits first, lowest, highest, last in index order.
class ColumnReducer {
public:
    explicit ColumnReducer(std::vector<PixelPoint>& out) : out_(out) {}

    void add(PixelPoint point, int index) {
        const double column = std::floor(point.x);
        // Only neighbouring points are grouped: x values 12.3 and 12.7 share column 12, and 13.1
        // flushes it.
        if (count_ > 0 && column != column_) {
            flush();
        }
        if (count_ == 0) {
            column_ = column;
            first_ = last_ = low_ = high_ = {point, index};
        } else {
            last_ = {point, index};
            // Pixel y grows downwards: "lowest" and "highest" are on screen, the order does not matter.
            if (point.y < low_.point.y) {
                low_ = {point, index};
            }
            if (point.y > high_.point.y) {
                high_ = {point, index};
            }
        }
        ++count_;
    }

    void flush() {
        if (count_ == 0) {
            return;
        }
        // With y values 5, 9, 2, 6 at indexes 10 to 13 the picks are 10, 12, 11, 13, sorted to 10,
        // 11, 12, 13.
        Indexed picks[4] = {first_, low_, high_, last_};
        // Sort the four picks by index (tiny insertion sort) and drop repeats.
        for (int i = 1; i < 4; ++i) {
            for (int j = i; j > 0 && picks[j].index < picks[j - 1].index; --j) {
                std::swap(picks[j], picks[j - 1]);
            }
        }
        // Indexes start at 0, so -1 matches none; a column with one point has four equal picks and
        // emits it once.
        int previous = -1;
        for (const Indexed& pick : picks) {
            if (pick.index != previous) {
                out_.push_back(pick.point);
                previous = pick.index;
            }
        }
        count_ = 0;
    }

private:
    struct Indexed {
        PixelPoint point;
        int index = -1;
    };

    std::vector<PixelPoint>& out_;
    double column_ = 0.0;
    int count_ = 0;
    Indexed first_, low_, high_, last_;
};
} // namespace

void toPixelPolyline(const double* xs, const double* ys, int count, double noValue,
                     const LinearTransform& xAxis, const LinearTransform& yAxis, Decimation decimation,
                     PixelPolyline& out) {
    out.clear();
    ColumnReducer reducer(out.points);
    bool inRun = false;
    for (int i = 0; i < count; ++i) {
        if (ys[i] == noValue || xs[i] == noValue) {
            if (inRun) {
                // Without this, points before the gap would land after the next run's start index.
                reducer.flush();
            }
            inRun = false;
            continue;
        }
        if (!inRun) {
            out.runStarts.push_back(int(out.points.size()));
            inRun = true;
        }
        const PixelPoint point{xAxis.toPixel(xs[i]), yAxis.toPixel(ys[i])};
        if (decimation == Decimation::PerPixelColumn) {
            reducer.add(point, i);
        } else {
            out.points.push_back(point);
        }
    }
    reducer.flush();
}
