#pragma once

#include <cstdint>

// The pacing decision of one worker iteration, with the run time passed in: whether a request is
// due now, and until which run time to wait afterwards. Keeps the send grid while the worker is
// less than one interval late; restarts it from now when the worker is later (missed sends are
// dropped, never sent in a burst); a shortened interval pulls a far due time in.
class PacingSchedule {
public:
    enum class Action { Wait, SendThenWait };
    struct Step {
        Action action = Action::Wait;
        // Milliseconds from now, at least 1 so that the worker never spins.
        std::int64_t wait = 1;
    };

    Step next(std::int64_t now, std::int64_t interval);

private:
    std::int64_t due_ = 0;
};
