#pragma once

#include "engine/PingResult.h"
#include "measure/ResultRow.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// The newest counted results of the run in full (the chart series keep only a time and a value
// per sample), so that an export can write for each sample held what a recording would have.
// A ring of fixed size, allocated once and filled as results come; appending never allocates.
class ResultHistory {
public:
    explicit ResultHistory(int capacity);

    int capacity() const { return capacity_; }
    // Lays the ring out for this many results, empty; it allocates when the capacity changes.
    void setCapacity(int capacity);
    void clear();
    // sequence: the result's place among the run's counted results, 1 for the first. Each call
    // passes the next one.
    void append(std::int64_t sequence, const PingResult& result);

    // The newest `count` results, oldest first, as rows; fewer when fewer are held.
    std::vector<ResultRow>
    newestRows(int count, std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) const;

    // The held result sent at this run time, if any.
    std::optional<PingResult> sentAt(std::int64_t sendTime) const;

private:
    int capacity_;
    std::vector<PingResult> ring_;
    std::int64_t newestSequence_ = 0;
    int held_ = 0;
};
