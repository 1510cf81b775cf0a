#include "measure/ResultHistory.h"

#include <algorithm>

ResultHistory::ResultHistory(int capacity) : ring_(static_cast<std::size_t>(std::max(capacity, 1))) {}

void ResultHistory::clear() {
    newestSequence_ = 0;
    held_ = 0;
}

void ResultHistory::append(std::int64_t sequence, const PingResult& result) {
    ring_[static_cast<std::size_t>(sequence % static_cast<std::int64_t>(ring_.size()))] = result;
    newestSequence_ = sequence;
    held_ = std::min(held_ + 1, static_cast<int>(ring_.size()));
}

std::vector<ResultRow>
ResultHistory::newestRows(int count,
                          std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) const {
    const int taken = std::clamp(count, 0, held_);
    std::vector<ResultRow> rows;
    rows.reserve(static_cast<std::size_t>(taken));
    for (std::int64_t sequence = newestSequence_ - taken + 1; sequence <= newestSequence_; ++sequence) {
        const PingResult& result =
            ring_[static_cast<std::size_t>(sequence % static_cast<std::int64_t>(ring_.size()))];
        rows.push_back(ResultRow::from(sequence, result, runTimeZeroUtc));
    }
    return rows;
}
