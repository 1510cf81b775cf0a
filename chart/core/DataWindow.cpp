/*
 * Finds which samples of a time series a view needs and marks where timeouts lie. findDataWindow()
 * looks up both view edges as fractional indexes, then rounds outwards to whole samples; the
 * lookup is a binary search, so times must be sorted.
 */
#include "chart/core/DataWindow.h"

#include <algorithm>
#include <cmath>

double fractionalPosition(const double* times, int count, double time) {
    if (count <= 0) {
        return 0.0;
    }
    const double* found = std::lower_bound(times, times + count, time);
    const auto index = int(found - times);
    if (index == count) {
        return count - 1;
    }
    if (index == 0 || times[index] == time) {
        return index;
    }
    // For times 10 and 20, time 12 gives 1 - 8 / 10 = 0.2; the divisor is above 0 because
    // times[index - 1] < time < times[index].
    return index - (times[index] - time) / (times[index] - times[index - 1]);
}

DataWindow findDataWindow(const double* times, int count, double viewStart, double viewEnd) {
    if (count <= 0) {
        return {};
    }
    const int first = std::clamp(int(std::floor(fractionalPosition(times, count, viewStart))), 0, count - 1);
    const int last = std::clamp(int(std::ceil(fractionalPosition(times, count, viewEnd))), 0, count - 1);
    // Also empty when the last sample lies before the view.
    if (last < first || times[last] < viewStart) {
        return {};
    }
    return {first, last - first + 1};
}

BandSeries makeBandSeries(const double* values, int count, double noValue) {
    BandSeries bands;
    bands.values.resize(std::size_t(std::max(count, 0)));
    // Each point written once, without a branch: a view holds up to 50,000 of them.
    bool anyTimeout = false;
    for (int i = 0; i < count; ++i) {
        const bool timeout = values[i] == noValue;
        const bool beforeTimeout = i + 1 < count && values[i + 1] == noValue;
        // Values 5, none, 7 become 1, 1, none, so the band starts at the point before the timeout.
        bands.values[std::size_t(i)] = timeout || beforeTimeout ? 1.0 : noValue;
        anyTimeout = anyTimeout || timeout;
    }
    bands.anyTimeout = anyTimeout;
    return bands;
}
