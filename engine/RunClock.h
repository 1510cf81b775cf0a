#pragma once

#include <chrono>
#include <cstdint>

// The monotonic time source of a run. Production uses the steady clock (CLOCK_MONOTONIC, the
// clock the ICMP layer converts receive timestamps to); tests put a clock of their own in.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
};

class SteadyMonotonicClock final : public MonotonicClock {
public:
    std::chrono::nanoseconds now() const override;
};

// Whole milliseconds, rounded to the nearest with halves upwards: the unit of the run clock and
// of round-trip times. Negative spans give 0.
std::int64_t roundToMilliseconds(std::chrono::nanoseconds span);

// The clock and send grid that the pingers of one run share, so that their send times are on one
// time axis: the run's time 0 on the monotonic clock and on the wall clock, and this pinger's slot
// among the run's: its sends fall at slot / slots of each interval.
struct RunGrid {
    std::chrono::nanoseconds timeZero{0};
    std::chrono::system_clock::time_point timeZeroUtc;
    int slot = 0;
    int slots = 1;
};
