#pragma once

#include <vector>

// Which samples of a time-ordered series a view needs: the ones inside the view plus, where they
// exist, the last one before it and the first one after it, so that the line reaches both edges.

// Fractional index of time in times[0 .. count - 1] (non-decreasing): with i the first index whose
// time is >= time, i itself when i is 0 or hits time exactly, count - 1 when there is no such index,
// else interpolated between i - 1 and i.
double fractionalPosition(const double* times, int count, double time);

struct DataWindow {
    int first = 0;
    int count = 0; // 0: nothing to draw
};

DataWindow findDataWindow(const double* times, int count, double viewStart, double viewEnd);

// Marks where the timeout bands go: 1 at every no-value point and at the point before it, the
// no-value marker elsewhere. anyTimeout tells whether a band layer is needed at all.
struct BandSeries {
    std::vector<double> values;
    bool anyTimeout = false;
};

BandSeries makeBandSeries(const double* values, int count, double noValue);
