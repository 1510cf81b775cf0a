#include "measure/RecentLoss.h"

#include <algorithm>

void RecentLoss::Add(std::int32_t sendTime, std::int32_t sent, std::int32_t lost) {
    const std::int64_t number = SlotOf(sendTime);
    if (number > newest_) {
        // Slots the minute leaves behind are emptied as it moves on; a jump of a minute or more
        // empties each of them once, so a result never costs more than one pass over the ring.
        const std::int64_t steps = std::min<std::int64_t>(number - newest_, SlotCount);
        for (std::int64_t step = 0; step < steps; ++step) {
            newestIndex_ = newestIndex_ + 1 == SlotCount ? 0 : newestIndex_ + 1;
            Expire(slots_[static_cast<std::size_t>(newestIndex_)]);
        }
        newest_ = number;
    }
    if (number <= newest_ - SlotCount) {
        return; // older than the minute
    }
    // Slot numbers and ring places count down together from the newest.
    const auto back = static_cast<int>(newest_ - number);
    Slot& entry = slots_[static_cast<std::size_t>(newestIndex_ >= back ? newestIndex_ - back
                                                                       : newestIndex_ - back + SlotCount)];
    entry.sent += sent;
    entry.lost += lost;
    sent_ += sent;
    lost_ += lost;
}

void RecentLoss::Clear() {
    slots_.fill(Slot{});
    newest_ = -1;
    newestIndex_ = 0;
    sent_ = 0;
    lost_ = 0;
}

double RecentLoss::LossPercent() const {
    return sent_ > 0 ? static_cast<double>(lost_) * 100.0 / static_cast<double>(sent_) : 0.0;
}

void RecentLoss::Expire(Slot& slot) {
    sent_ -= slot.sent;
    lost_ -= slot.lost;
    slot.sent = 0;
    slot.lost = 0;
}
