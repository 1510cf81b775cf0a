#pragma once

#include "chart/roundtrip/PlotOptions.h"

#include <optional>
#include <span>
#include <vector>

// Where the round-trip times of a view go on the y axis under the scale options: the axis range
// and, when a value is not plotted as itself, each value's position. With the options off the
// axis scales itself from the values, as the chart kit's automatic scale does.
struct ValuePlacement {
    enum class Axis { Automatic, Linear, Logarithmic };
    Axis axis = Axis::Automatic;
    // Linear: the range and step. Logarithmic: the range as decimal logarithms.
    double low = 0.0;
    double high = 0.0;
    double step = 0.0;
    // The position of each value, or empty when every value is plotted as itself; NoValue stays.
    std::vector<double> positions;
    // Where positions are given: the position at the plot's top edge, to which higher values go.
    double topEdge = 0.0;
    // For each value above the top of the plot, the position of its marker just under the top
    // edge; NoValue elsewhere. Empty when there is none.
    std::vector<double> markers;
};

// values: the round-trip times in the data window (noValue for a timeout). plotHeight: the
// pixels from the plot's bottom to its top edge; topMargin of them lie above the scale's end.
// minimumValueStep: below 1 when fractions of a millisecond are shown. summarised: the lowest and
// highest round trip and the 99th percentile of the requests in view that the values do not show
// one by one (the run's history), when there are any: the scale then reaches them too, and the
// typical scale takes that percentile, which stands for all of the view.
struct SummarisedValues {
    double lowest = 0.0;
    double highest = 0.0;
    double typicalHigh = 0.0;
};
ValuePlacement placeValues(std::span<const double> values, double noValue, const PlotOptions& options,
                           int plotHeight, int topMargin, int tickSpacing, double minimumValueStep,
                           std::optional<SummarisedValues> summarised = std::nullopt);

// The positions of another series' values on the scale placed for one (see placeValues): empty
// where that plots its values as themselves; values above the top edge are placed on it.
std::vector<double> positionsOnScale(std::span<const double> values, double noValue,
                                     const ValuePlacement& placement);

// The 99th percentile of the values other than noValue, by nearest rank (the largest of fewer than
// a hundred); noValue when there is none.
double typicalHigh(std::span<const double> values, double noValue);
