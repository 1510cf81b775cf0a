/*
 * Works out the scale of one axis as plain numbers, with no state kept between calls.
 * valueRangeOf() finds the extent of the data, autoScaleRange() adds margins, and
 * roundOutToSteps() picks a step and moves both ends out to multiples of it. For a range that must
 * not move, chooseLinearStep() or chooseTimeStep() picks only the step. tickValues() lists the
 * multiples of a step with the same rounding tolerance, so ends and ticks agree.
 */
#include "chart/core/AxisScale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Relative tolerance for deciding whether a value sits on a step multiple.
constexpr double StepTolerance = 1e-9;

// 0.3 / 0.1 gives 2.9999999999999996 in doubles; the tolerance makes that 3 rather than 2.
double stepIndexFloor(double value, double step) {
    return std::floor(value / step + StepTolerance);
}
double stepIndexCeil(double value, double step) {
    return std::ceil(value / step - StepTolerance);
}

// Calls accept(step) for 1-2-5 steps from the first one not below minimumStep upwards until it
// returns true; gives that step.
template <typename Accept> double firstLinearStep(double minimumStep, Accept accept) {
    // Zero or less has no usable logarithm, hence 1e-12. For 0.3 the decade is 0.1, so 0.1 and 0.2
    // are skipped and 0.5 is offered first.
    const double start = minimumStep > 0 ? minimumStep : 1e-12;
    double decade = std::pow(10.0, std::floor(std::log10(start)));
    for (int guard = 0; guard < 400; ++guard) {
        for (double multiple : {1.0, 2.0, 5.0}) {
            const double step = multiple * decade;
            if (step < start * (1 - StepTolerance)) {
                continue;
            }
            if (accept(step)) {
                return step;
            }
        }
        decade *= 10.0;
    }
    return decade;
}
} // namespace

std::optional<ValueRange> valueRangeOf(std::span<const double> values, double noValue,
                                       std::optional<ValueRange> extending) {
    // Without a branch for the values left out, and two at a time where the processor can: an
    // automatic scale reads a view's 50,000 values on every redraw.
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    double low = extending ? extending->low : Infinity;
    double high = extending ? extending->high : -Infinity;
    const double* const data = values.data();
    const std::size_t count = values.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d noValues = _mm_set1_pd(noValue);
    const __m128d infinities = _mm_set1_pd(Infinity);
    const __m128d minusInfinities = _mm_set1_pd(-Infinity);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d lows = infinities;
    __m128d highs = minusInfinities;
    for (; i + 2 <= count; i += 2) {
        const __m128d pair = _mm_loadu_pd(data + i);
        // Below infinity in magnitude is false for infinities and NaN alike.
        const __m128d counted =
            _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(pair, magnitude), infinities), _mm_cmpneq_pd(pair, noValues));
        // A value left out is replaced by infinity here and by minus infinity below, which never
        // changes a minimum or maximum.
        lows = _mm_min_pd(lows, _mm_or_pd(_mm_and_pd(counted, pair), _mm_andnot_pd(counted, infinities)));
        highs =
            _mm_max_pd(highs, _mm_or_pd(_mm_and_pd(counted, pair), _mm_andnot_pd(counted, minusInfinities)));
    }
    double lanes[2];
    _mm_storeu_pd(lanes, lows);
    low = std::min({low, lanes[0], lanes[1]});
    _mm_storeu_pd(lanes, highs);
    high = std::max({high, lanes[0], lanes[1]});
#endif
    // Takes the odd last value, or all values where SSE2 is not available.
    for (; i < count; ++i) {
        const double value = data[i];
        const bool counted = value != noValue && std::isfinite(value);
        low = std::min(low, counted ? value : Infinity);
        high = std::max(high, counted ? value : -Infinity);
    }
    if (low > high) {
        return std::nullopt;
    }
    return ValueRange{low, high};
}

ValueRange autoScaleRange(double low, double high, const AutoScaleSettings& settings) {
    if (low > high) {
        std::swap(low, high);
    }
    if (low == high) {
        // A single value is widened by half of itself: 20 becomes 10 to 30, and 0 becomes 0 to
        // 100.
        const double half = std::fabs(low * 0.5);
        high += half;
        low -= half;
        if (low == 0.0) {
            high = 100.0;
        }
    }
    double top = settings.topExtension;
    double bottom = settings.bottomExtension;
    // With the default settings 40 to 100 starts at zero, since 40 <= 80.
    if (low > 0.0 && low <= high * settings.zeroAffinity) {
        low = 0.0;
    }
    if (low == 0.0) {
        bottom = 0.0;
    }
    const double span = high - low;
    // The extensions are shares of the final range, not of the data: for 0 to 100 with top 0.05
    // and bottom 0 the high end is 100 + 100 * 0.05 / 0.95, about 105.26.
    const double share = 1.0 - top - bottom;
    ValueRange range{low, high};
    if (share > 0.0) {
        range.high = high + span * top / share;
        range.low = low - span * bottom / share;
    }
    // Data without negative values do not get a negative axis from the margin.
    if (low >= 0.0 && range.low < 0.0) {
        range.low = 0.0;
    }
    return range;
}

int maxIntervals(double usableLength, double majorSpacing) {
    if (majorSpacing <= 0.0 || !(usableLength > 0.0)) {
        return 1;
    }
    return std::max(1, int(std::floor(usableLength / majorSpacing)));
}

SteppedScale roundOutToSteps(ValueRange range, int intervals, double minimumStep) {
    // An empty range would fit within one interval at the first step tried, so it is widened
    // before the search.
    if (range.high <= range.low) {
        range.high = range.low + std::max(minimumStep, 1.0);
    }
    SteppedScale scale;
    // For 3 to 47 and 5 intervals, step 5 needs 10 and step 10 needs 5, so the scale is 0 to 50.
    scale.step = firstLinearStep(minimumStep, [&](double step) {
        const double first = stepIndexFloor(range.low, step);
        const double last = stepIndexCeil(range.high, step);
        return last - first <= intervals;
    });
    scale.low = stepIndexFloor(range.low, scale.step) * scale.step;
    scale.high = stepIndexCeil(range.high, scale.step) * scale.step;
    return scale;
}

double chooseLinearStep(double span, int intervals, double minimumStep) {
    return firstLinearStep(minimumStep,
                           [&](double step) { return span / step <= intervals * (1 + StepTolerance); });
}

double chooseTimeStep(double span, int intervals, double minimumStep) {
    static constexpr std::array<double, 20> Steps{
        1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 900, 1200, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    const double floorStep = std::max(minimumStep, 0.0);
    // An hour across at most 7 intervals gives 600, as 300 would need 12.
    for (double step : Steps) {
        if (step >= floorStep && span / step <= intervals * (1 + StepTolerance)) {
            return step;
        }
    }
    // Beyond a day: whole days in 1-2-5 multiples.
    return 86400.0 * firstLinearStep(std::max(1.0, floorStep / 86400.0), [&](double days) {
               return span / (days * 86400.0) <= intervals * (1 + StepTolerance);
           });
}

std::vector<double> tickValues(double low, double high, double step, int maxTicks) {
    std::vector<double> ticks;
    if (!(step > 0.0) || !std::isfinite(low) || !std::isfinite(high) || high < low) {
        return ticks;
    }
    const double first = stepIndexCeil(low, step);
    const double last = stepIndexFloor(high, step);
    // 12 to 50 with step 10 gives indexes 2 to 5; if maxTicks cuts the list, the high end is lost.
    for (double index = first; index <= last && int(ticks.size()) < maxTicks; index += 1.0) {
        ticks.push_back(index * step + 0.0); // + 0.0 turns -0 into 0
    }
    return ticks;
}

bool labelTooCloseToFarEnd(int tickPixel, int farEndPixel, int minimumLabelSpace) {
    // The absolute distance suits axes that run either way; a tick exactly at the limit counts as
    // too close.
    return std::abs(farEndPixel - tickPixel) <= minimumLabelSpace;
}
