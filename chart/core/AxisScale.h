#pragma once

#include <optional>
#include <span>
#include <vector>

// Scaling of one axis: the automatic range rule, the choice of a major step and the tick values.
// Ticks are whole multiples of the step, counted by integer index, so they never drift.

struct ValueRange {
    double low = 0.0;
    double high = 0.0;
};

struct AutoScaleSettings {
    double topExtension = 0.05;
    double bottomExtension = 0.05;
    // The axis starts at zero when the data's low end is at most this share of its high end.
    double zeroAffinity = 0.8;

    bool operator==(const AutoScaleSettings&) const = default;
};

// The lowest and highest of values, leaving out noValue and the values that are not finite (added
// to `extending` when given); nullopt when no value is left.
std::optional<ValueRange> valueRangeOf(std::span<const double> values, double noValue,
                                       std::optional<ValueRange> extending = std::nullopt);

// The range that an automatic scale gives to data from low to high, before rounding to whole steps.
ValueRange autoScaleRange(double low, double high, const AutoScaleSettings& settings);

// Number of major intervals an axis of the given usable length allows: at least 1.
int maxIntervals(double usableLength, double majorSpacing);

struct SteppedScale {
    double low = 0.0;
    double high = 0.0;
    double step = 0.0;
};

// Picks the smallest step of the form 1, 2 or 5 times a power of ten, not below minimumStep, for
// which the range moved out to whole steps has at most maxIntervals intervals.
SteppedScale roundOutToSteps(ValueRange range, int maxIntervals, double minimumStep);

// Picks the smallest whole-time step (seconds, minutes, hours, days) not below minimumStep with
// at most maxIntervals intervals across span seconds.
double chooseTimeStep(double span, int maxIntervals, double minimumStep);

// The linear 1-2-5 step for a fixed range, the same choice as roundOutToSteps without moving ends.
double chooseLinearStep(double span, int maxIntervals, double minimumStep);

// Every multiple of step from low to high inclusive (a small tolerance absorbs rounding of the
// ends), at most maxTicks of them.
std::vector<double> tickValues(double low, double high, double step, int maxTicks = 10000);

// A label is dropped when its tick lies within minimumLabelSpace pixels of the axis's far end.
bool labelTooCloseToFarEnd(int tickPixel, int farEndPixel, int minimumLabelSpace);
