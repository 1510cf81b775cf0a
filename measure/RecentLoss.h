#pragma once

#include <array>
#include <cstdint>
#include <span>

// The share of requests lost (timed out or failed) among those sent in the last minute of a run,
// counted in 100 ms slots of send time so that each result costs the same however fast the run
// goes. The minute ends with the slot of the newest result; results come in send order.
struct PingResult;

class RecentLoss {
public:
    static constexpr std::int32_t SlotMilliseconds = 100;
    static constexpr int SlotCount = 600; // 60 s

    // sent results with this send time (or others in its 100 ms slot), lost of them lost.
    void add(std::int64_t sendTime, std::int32_t sent, std::int32_t lost);
    // Each result counted as sent, and as lost when it is not a reply; resolution results are
    // passed over.
    void add(std::span<const PingResult> results);
    static std::int64_t slotOf(std::int64_t sendTime) {
        return (sendTime > 0 ? sendTime : 0) / SlotMilliseconds;
    }
    void clear();

    std::int64_t sent() const { return sent_; }
    std::int64_t lost() const { return lost_; }
    // 0 when nothing was sent in the last minute.
    double lossPercent() const;

private:
    struct Slot {
        std::int32_t sent = 0;
        std::int32_t lost = 0;
    };
    struct Cursor;

    std::array<Slot, SlotCount> slots_{};
    std::int64_t newest_ = -1;
    int newestIndex_ = 0;
    std::int64_t sent_ = 0;
    std::int64_t lost_ = 0;
};
