#include "measure/ResultHistory.h"

#include <algorithm>

// The ring is reserved whole and filled as results come, so that a short run, or one of the many
// targets of a run, keeps resident only what it held.
ResultHistory::ResultHistory(int capacity) : capacity_(std::max(capacity, 1)) {
    ring_.reserve(static_cast<std::size_t>(capacity_));
}

void ResultHistory::setCapacity(int capacity) {
    clear();
    capacity = std::max(capacity, 1);
    if (capacity != capacity_) {
        capacity_ = capacity;
        // A fresh ring: reserving less would keep the larger one.
        ring_ = std::vector<PingResult>();
        ring_.reserve(static_cast<std::size_t>(capacity_));
    }
}

void ResultHistory::clear() {
    newestSequence_ = 0;
    held_ = 0;
}

void ResultHistory::append(std::int64_t sequence, const PingResult& result) {
    const auto index = static_cast<std::size_t>(sequence % capacity_);
    if (index >= ring_.size()) {
        ring_.resize(index + 1);
    }
    ring_[index] = result;
    newestSequence_ = sequence;
    held_ = std::min(held_ + 1, capacity_);
}

std::vector<ResultRow>
ResultHistory::newestRows(int count,
                          std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) const {
    const int taken = std::clamp(count, 0, held_);
    std::vector<ResultRow> rows;
    rows.reserve(static_cast<std::size_t>(taken));
    for (std::int64_t sequence = newestSequence_ - taken + 1; sequence <= newestSequence_; ++sequence) {
        const PingResult& result = ring_[static_cast<std::size_t>(sequence % capacity_)];
        rows.push_back(ResultRow::from(sequence, result, runTimeZeroUtc));
    }
    return rows;
}

std::optional<PingResult> ResultHistory::sentAt(std::int64_t sendTime) const {
    // Send times grow with the sequence: a binary search over the held ones, oldest first.
    const std::int64_t size = capacity_;
    std::int64_t low = newestSequence_ - held_ + 1;
    std::int64_t high = newestSequence_;
    while (low <= high) {
        const std::int64_t middle = low + (high - low) / 2;
        const PingResult& result = ring_[static_cast<std::size_t>(middle % size)];
        if (result.sendTime == sendTime) {
            return result;
        }
        if (result.sendTime < sendTime) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return std::nullopt;
}
