/*
 * Paces by the time last told: changes at 0, 1000 and 2500 ms are told, held and held, and
 * heldUntil then gives 3000 ms.
 */
#include "ui/AnnouncePacing.h"

bool AnnouncePacing::changed(Clock::time_point now) {
    if (!lastTold_ || now - *lastTold_ >= Interval) {
        lastTold_ = now;
        held_ = false;
        return true;
    }
    held_ = true;
    return false;
}

std::optional<AnnouncePacing::Clock::time_point> AnnouncePacing::heldUntil() const {
    if (!held_) {
        return std::nullopt;
    }
    // held_ is true only while lastTold_ has a value.
    return *lastTold_ + Interval;
}

void AnnouncePacing::toldHeld(Clock::time_point now) {
    lastTold_ = now;
    held_ = false;
}

void AnnouncePacing::reset() {
    lastTold_.reset();
    held_ = false;
}
