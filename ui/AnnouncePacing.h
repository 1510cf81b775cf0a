#pragma once

#include <chrono>
#include <optional>

// When a value that may change ten times a second gets its new accessible name: a change is told at
// once when the last one told is at least Interval ago, otherwise it is held until then, so a
// screen reader hears the newest value at most once per interval and never misses the last one.
class AnnouncePacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds Interval{3000};

    // The value changed at `now`: true when it is to be told now (and counts as told), false when it
    // is held until heldUntil().
    bool changed(Clock::time_point now);
    // When the held change is due; none when nothing is held.
    std::optional<Clock::time_point> heldUntil() const;
    // The held change was told at `now`.
    void toldHeld(Clock::time_point now);
    // A value emptied for a new run: told at once, and the next change is too.
    void reset();

private:
    std::optional<Clock::time_point> lastTold_;
    bool held_ = false;
};
