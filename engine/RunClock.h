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
