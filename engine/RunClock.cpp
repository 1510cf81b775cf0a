#include "engine/RunClock.h"

std::chrono::nanoseconds SteadyMonotonicClock::now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::int64_t roundToMilliseconds(std::chrono::nanoseconds span) {
    constexpr std::int64_t NanosecondsPerMillisecond = 1'000'000;
    if (span.count() <= 0) {
        return 0;
    }
    // Integer arithmetic keeps the halfway case exact: 0.5 ms rounds up to 1 ms.
    return (span.count() + NanosecondsPerMillisecond / 2) / NanosecondsPerMillisecond;
}
