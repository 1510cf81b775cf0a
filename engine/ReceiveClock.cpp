/*
 * Carries a realtime stamp's age over to the monotonic clock, pairing the two clocks afresh on
 * each call, so no offset is kept that a realtime step could make stale.
 */
#include "engine/ReceiveClock.h"

#include <ctime>
#include <optional>

namespace {

std::chrono::nanoseconds clockNow(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

std::chrono::nanoseconds SystemClockReadings::realtime() const {
    return clockNow(CLOCK_REALTIME);
}

std::chrono::nanoseconds SystemClockReadings::monotonic() const {
    return clockNow(CLOCK_MONOTONIC);
}

std::chrono::nanoseconds ReceiveClock::monotonicFromRealtime(std::chrono::nanoseconds realtimeStamp,
                                                             const ClockReadings& clocks) {
    struct Pair {
        std::chrono::nanoseconds realtime;
        std::chrono::nanoseconds monotonic;
        std::chrono::nanoseconds bracket;
    };
    std::optional<Pair> best;
    std::chrono::nanoseconds monotonic{};
    for (int attempt = 0; attempt < MaximumTries; ++attempt) {
        const auto before = clocks.realtime();
        monotonic = clocks.monotonic();
        const auto after = clocks.realtime();
        const auto bracket = after - before;
        // A bracket that runs backwards saw the realtime clock stepped and pins nothing down.
        if (bracket.count() >= 0 && (!best || bracket < best->bracket)) {
            // With realtime reads of 1000 and 1008 ns around a monotonic 500, the pair is 1004 and
            // 500; a stamp of 904 is then 100 ns old and gives 400.
            best = Pair{before + bracket / 2, monotonic, bracket};
        }
        if (best && best->bracket <= TightBracket) {
            break;
        }
    }
    // Every bracket ran backwards, so the stamp's age is unknown and the last monotonic reading
    // stands for the receive time.
    if (!best) {
        return monotonic;
    }
    const auto age = best->realtime - realtimeStamp;
    return age.count() > 0 ? best->monotonic - age : best->monotonic;
}
