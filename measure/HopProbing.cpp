/*
 * Turns the interval setting into whole milliseconds and derives from an interval when each probe
 * of a round leaves.
 */
#include "measure/HopProbing.h"

#include <algorithm>
#include <cmath>

namespace HopProbing {

std::int32_t intervalMilliseconds(double seconds) {
    // std::clamp passes NaN through, and converting it to an integer is undefined.
    if (std::isnan(seconds)) {
        return DefaultIntervalMilliseconds;
    }
    const double milliseconds = std::round(std::clamp(seconds * 1000.0, double{MinimumIntervalMilliseconds},
                                                      double{MaximumIntervalMilliseconds}));
    return static_cast<std::int32_t>(milliseconds);
}

std::int32_t probeOffsetMilliseconds(int ttl, int count, std::int32_t intervalMilliseconds) {
    if (count <= 1 || ttl <= 1) {
        return 0;
    }
    const std::int32_t quarter = std::max(intervalMilliseconds, MinimumIntervalMilliseconds) / 4;
    // With 30 probes, 200 ms gives 50 / 29 = 1 ms; 1000 ms gives 250 / 29 = 8, held to 5.
    const std::int32_t spacing = std::clamp(quarter / (count - 1), 1, ProbeSpacingMilliseconds);
    return (std::min(ttl, count) - 1) * spacing;
}

} // namespace HopProbing
