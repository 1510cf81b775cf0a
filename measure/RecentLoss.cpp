#include "measure/RecentLoss.h"

#include "engine/PingResult.h"

#include <algorithm>

// The ring's state in locals while a batch goes in: the slots are the only memory written, so
// nothing stored is loaded again at once (a store of each total followed by a load of both
// together, as the compiler likes to pair them, cannot be forwarded and stalls).
struct RecentLoss::Cursor {
    explicit Cursor(RecentLoss& loss)
        : slots(loss.slots_.data()), newest(loss.newest_), newestIndex(loss.newestIndex_), sent(loss.sent_),
          lost(loss.lost_) {}
    void storeIn(RecentLoss& loss) const {
        loss.newest_ = newest;
        loss.newestIndex_ = newestIndex;
        loss.sent_ = sent;
        loss.lost_ = lost;
    }

    void count(std::int64_t number, std::int32_t slotSent, std::int32_t slotLost) {
        if (number > newest) {
            // Slots the minute leaves behind are emptied as it moves on; a jump of a minute or
            // more empties each of them once, so a slot never costs more than one pass over the ring.
            const std::int64_t steps = std::min<std::int64_t>(number - newest, SlotCount);
            for (std::int64_t step = 0; step < steps; ++step) {
                newestIndex = newestIndex + 1 == SlotCount ? 0 : newestIndex + 1;
                Slot& slot = slots[newestIndex];
                sent -= slot.sent;
                lost -= slot.lost;
                slot = Slot{};
            }
            newest = number;
        }
        if (number <= newest - SlotCount) {
            return; // older than the minute
        }
        // Slot numbers and ring places count down together from the newest.
        const auto back = static_cast<int>(newest - number);
        Slot& entry = slots[newestIndex >= back ? newestIndex - back : newestIndex - back + SlotCount];
        entry.sent += slotSent;
        entry.lost += slotLost;
        sent += slotSent;
        lost += slotLost;
    }

    Slot* slots;
    std::int64_t newest;
    int newestIndex;
    std::int64_t sent;
    std::int64_t lost;
};

void RecentLoss::add(std::int64_t sendTime, std::int32_t sent, std::int32_t lost) {
    Cursor cursor(*this);
    cursor.count(slotOf(sendTime), sent, lost);
    cursor.storeIn(*this);
}

void RecentLoss::add(std::span<const PingResult> results) {
    Cursor cursor(*this);
    const auto end = results.end();
    auto next = results.begin();
    while (next != end) {
        if (next->code == ResultCode::ResolutionFinished) {
            ++next;
            continue;
        }
        // The results of one slot go in together, its start worked out once. Its end is never
        // worked out: the last slot's lies beyond what a send time holds, and a batch that stopped
        // short of its first result would never move on. A time before 0 counts in the first slot.
        const std::int64_t number = slotOf(next->sendTime);
        const std::int64_t slotStart = number * SlotMilliseconds;
        std::int32_t sent = 0;
        std::int32_t lost = 0;
        for (; next != end; ++next) {
            const std::int32_t code = next->code;
            if (code == ResultCode::ResolutionFinished) {
                continue;
            }
            const std::int64_t sendTime = next->sendTime;
            if (sendTime < slotStart ? number != 0 : sendTime - slotStart >= SlotMilliseconds) {
                break;
            }
            ++sent;
            lost += code < 0 ? 1 : 0;
        }
        cursor.count(number, sent, lost);
    }
    cursor.storeIn(*this);
}

void RecentLoss::clear() {
    slots_.fill(Slot{});
    newest_ = -1;
    newestIndex_ = 0;
    sent_ = 0;
    lost_ = 0;
}

double RecentLoss::lossPercent() const {
    return sent_ > 0 ? static_cast<double>(lost_) * 100.0 / static_cast<double>(sent_) : 0.0;
}
