/*
 * Turns round-trip times into positions on a y axis whose range is either linear up to a typical
 * high or logarithmic. The range is settled first, from the finite replies and the optional
 * summary; from it come the value at the plot's top edge and then one position per input value.
 * What lies above that edge is pulled down onto it and given a marker. The resulting placement is
 * what positionsOnScale needs to put a second series on the same axis, so placeValues has to run
 * first.
 */
#include "chart/roundtrip/ValuePlacement.h"

#include "chart/core/AxisScale.h"

#include <algorithm>
#include <cmath>

namespace {
// The automatic scale's settings of the round-trip axis.
constexpr AutoScaleSettings RoundTripScale{0.05, 0.05, 0.6};
// A marker's centre lies this many pixels under the plot's top edge.
constexpr double MarkerDepth = 3.0;

// Where a reply goes on a scale whose values are not plotted as themselves, before the top edge
// is looked at.
double scalePosition(double value, const ValuePlacement& placement) {
    // Raising the value to the scale's bottom first keeps zero and negative values away from
    // log10; with low at 0, a value of 0.3 is placed as 1, at position 0.
    return placement.axis == ValuePlacement::Axis::Logarithmic
               ? std::log10(std::max(value, std::pow(10.0, placement.low)))
               : value;
}
} // namespace

double typicalHigh(std::span<const double> values, double noValue) {
    std::vector<double> replies;
    replies.reserve(values.size());
    std::copy_if(values.begin(), values.end(), std::back_inserter(replies),
                 [noValue](double value) { return value != noValue && std::isfinite(value); });
    if (replies.empty()) {
        return noValue;
    }
    // 150 replies give ceil(148.5) - 1 = 148, the second largest; 50 give 49, the largest. The
    // empty case has to return before this, as the unsigned subtraction would wrap.
    const auto rank = std::size_t(std::ceil(0.99 * double(replies.size()))) - 1;
    std::nth_element(replies.begin(), replies.begin() + std::ptrdiff_t(rank), replies.end());
    return replies[rank];
}

ValuePlacement placeValues(std::span<const double> values, double noValue, const PlotOptions& options,
                           int plotHeight, int topMargin, int tickSpacing, double minimumValueStep,
                           std::optional<SummarisedValues> summarised) {
    ValuePlacement placement;
    const bool typical = options.scale == PlotOptions::ValueScale::Typical;
    const bool logarithmic = options.axis == PlotOptions::ValueAxis::Logarithmic;
    if (!typical && !logarithmic) {
        return placement;
    }
    double low = INFINITY;
    double maximum = -INFINITY;
    for (double value : values) {
        if (value != noValue && std::isfinite(value)) {
            low = std::min(low, value);
            maximum = std::max(maximum, value);
        }
    }
    if (summarised) {
        low = std::min(low, summarised->lowest);
        maximum = std::max(maximum, summarised->highest);
    }
    // Without a finite value or a summary, low is still above maximum, and the axis stays
    // automatic.
    if (!(low <= maximum)) {
        return placement;
    }
    const double high = !typical     ? maximum
                        : summarised ? summarised->typicalHigh
                                     : typicalHigh(values, noValue);
    // At least 1, since perPixel divides by it even when the margin takes up the whole plot.
    const double usable = std::max(1, plotHeight - topMargin);

    // The scale, and the value (or logarithm) at the plot's top edge.
    if (logarithmic) {
        // Whole milliseconds start at 1 ms; fractions at 0.01 ms, the finest the display shows.
        const double bottom = minimumValueStep < 1.0 ? 0.01 : 1.0;
        placement.axis = ValuePlacement::Axis::Logarithmic;
        placement.low = std::log10(bottom);
        // The scale spans at least one decade, so its range can't collapse: from a bottom of 1, a
        // high of 5 still gives a top of log10(10) = 1.
        const double top = std::log10(std::max(high, bottom * 10.0));
        placement.high = top + (top - placement.low) * RoundTripScale.topExtension;
    } else {
        const ValueRange extended = autoScaleRange(low, high, RoundTripScale);
        const SteppedScale scale =
            roundOutToSteps(extended, maxIntervals(usable, tickSpacing), minimumValueStep);
        placement.axis = ValuePlacement::Axis::Linear;
        placement.low = scale.low;
        placement.high = scale.high;
        placement.step = scale.step;
    }
    const double perPixel = (placement.high - placement.low) / usable;
    // The scale goes on at the same rate through the margin: 0 to 100 over 200 pixels is 0.5 per
    // pixel, so a margin of 10 puts the edge at 105 and the markers at 103.5.
    const double topEdge = placement.high + perPixel * topMargin;
    const double markerAt = topEdge - perPixel * MarkerDepth;
    placement.topEdge = topEdge;

    // Copying everything first lets the loop skip timeouts and non-finite values, which keep their
    // original entry.
    placement.positions.assign(values.begin(), values.end());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = values[i];
        if (value == noValue || !std::isfinite(value)) {
            continue;
        }
        double position = scalePosition(value, placement);
        if (position > topEdge) {
            position = topEdge;
            if (placement.markers.empty()) {
                placement.markers.assign(values.size(), noValue);
            }
            placement.markers[i] = markerAt;
        }
        placement.positions[i] = position;
    }
    return placement;
}

std::vector<double> positionsOnScale(std::span<const double> values, double noValue,
                                     const ValuePlacement& placement) {
    std::vector<double> positions;
    if (placement.axis == ValuePlacement::Axis::Automatic) {
        return positions;
    }
    positions.reserve(values.size());
    for (const double value : values) {
        // Tested before the clamp, which would otherwise turn positive infinity into a point on
        // the top edge.
        positions.push_back(value == noValue || !std::isfinite(value)
                                ? value
                                : std::min(scalePosition(value, placement), placement.topEdge));
    }
    return positions;
}
