#include "engine/PacingSchedule.h"

#include <algorithm>

PacingSchedule::Step PacingSchedule::next(std::int64_t now, std::int64_t interval) {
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
