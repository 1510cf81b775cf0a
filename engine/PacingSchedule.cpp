#include "engine/PacingSchedule.h"

#include <algorithm>

PacingSchedule::Step PacingSchedule::next(std::int64_t now, std::int64_t interval) {
    if (slots_ > 0) {
        return nextOnSharedGrid(now, interval);
    }
    Step step;
    const std::int64_t lead = due_ - now;
    if (lead > interval) {
        due_ = now + interval;
    }
    if (lead <= 0) {
        step.action = Action::SendThenWait;
        due_ = due_ + interval > now ? due_ + interval : now + interval;
    }
    step.wait = std::max<std::int64_t>(due_ - now, 1);
    return step;
}

PacingSchedule::Step PacingSchedule::nextOnSharedGrid(std::int64_t now, std::int64_t interval) {
    const std::int64_t phase = interval * slot_ / slots_;
    // The first of the slot's times at or after `from`.
    const auto slotFrom = [&](std::int64_t from) {
        const std::int64_t behind = std::max<std::int64_t>(from - phase, 0);
        return phase + (behind + interval - 1) / interval * interval;
    };
    if (!started_ || due_ - now > interval) {
        // The first send, or a shortened interval: the next of the slot's times on the new grid.
        due_ = slotFrom(now);
        started_ = true;
    }
    Step step;
    if (due_ <= now) {
        step.action = Action::SendThenWait;
        due_ = slotFrom(now + 1);
    }
    step.wait = std::max<std::int64_t>(due_ - now, 1);
    return step;
}
