/*
 * Keeps, for each target, when it was last let out and whether something is held. offer() either
 * lets a notification out or marks the target as holding, and only due() clears that mark, so a
 * caller has to come back at nextDue().
 */
#include "ui/NotificationPacing.h"

bool NotificationPacing::offer(const std::string& target, Clock::time_point now) {
    Target& state = targets_[target];
    // With a period of 10 s and a send at 0 s, an offer at 4 s is held, and so is one at 12 s if
    // due() has not run by then.
    if (!state.holding && (!state.lastSent || now - *state.lastSent >= period_)) {
        state.lastSent = now;
        return true;
    }
    // Held ones go out together, and this one after them, never ahead of them.
    state.holding = true;
    return false;
}

std::optional<NotificationPacing::Clock::time_point> NotificationPacing::nextDue() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& [target, state] : targets_) {
        if (state.holding && state.lastSent) {
            const Clock::time_point due = *state.lastSent + period_;
            if (!earliest || due < *earliest) {
                earliest = due;
            }
        }
    }
    return earliest;
}

std::vector<std::string> NotificationPacing::due(Clock::time_point now) {
    std::vector<std::string> targets;
    for (auto& [target, state] : targets_) {
        if (state.holding && state.lastSent && now - *state.lastSent >= period_) {
            state.holding = false;
            state.lastSent = now;
            targets.push_back(target);
        }
    }
    return targets;
}
