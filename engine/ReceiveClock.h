#pragma once

#include <chrono>

// The two clocks that moving a kernel receive stamp onto the run clock needs: the system's in
// the program, scripted ones in tests.
class ClockReadings {
public:
    virtual ~ClockReadings() = default;
    virtual std::chrono::nanoseconds realtime() const = 0;
    virtual std::chrono::nanoseconds monotonic() const = 0;
};

class SystemClockReadings final : public ClockReadings {
public:
    std::chrono::nanoseconds realtime() const override;
    std::chrono::nanoseconds monotonic() const override;
};

// The kernel stamps packets on the realtime clock; the run measures on the monotonic one. The
// stamp's age is measured against a realtime reading and taken off a monotonic reading made at
// the same moment. "The same moment" is what a pause of the thread between two reads spoils, so
// the monotonic read is bracketed by two realtime reads and their midpoint stands for it; a
// bracket wider than TightBracket is read again, and the tightest of MaximumTries is used. A
// stamp in the future (a stepped realtime clock) counts as received now.
class ReceiveClock {
public:
    static constexpr std::chrono::nanoseconds TightBracket = std::chrono::microseconds(10);
    static constexpr int MaximumTries = 4;

    static std::chrono::nanoseconds monotonicFromRealtime(std::chrono::nanoseconds realtimeStamp,
                                                          const ClockReadings& clocks);
};
