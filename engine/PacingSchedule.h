#pragma once

#include <cstdint>

// The pacing decision of one worker iteration, with the run time passed in: whether a request is
// due now, and until which run time to wait afterwards. Keeps the send grid while the worker is
// less than one interval late; restarts it from now when the worker is later (missed sends are
// dropped, never sent in a burst); a shortened interval pulls a far due time in.
//
// A pinger that shares its run's grid with others (RunGrid) keeps to its slot instead: its sends
// fall at slot / slots of each interval after the run's time 0, so that the run's sends are spread
// evenly over the interval; a late worker goes on at the next of its slots.
class PacingSchedule {
public:
    // A grid of its own, from the first send.
    PacingSchedule() = default;
    // Slot `slot` of `slots` on the run's grid.
    PacingSchedule(int slot, int slots) : slot_(slot), slots_(slots) {}

    enum class Action { Wait, SendThenWait };
    struct Step {
        Action action = Action::Wait;
        // Milliseconds from now, at least 1 so that the worker never spins.
        std::int64_t wait = 1;
    };

    Step next(std::int64_t now, std::int64_t interval);

private:
    Step nextOnSharedGrid(std::int64_t now, std::int64_t interval);

    std::int64_t due_ = 0;
    int slot_ = 0;
    // 0: a grid of its own.
    int slots_ = 0;
    bool started_ = false;
};
