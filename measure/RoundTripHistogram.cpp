/*
 * Answers percentile queries by turning the percentage into a rank and walking the bucket counts
 * upwards until that many values are reached; the total is summed anew each time.
 */
#include "measure/RoundTripHistogram.h"

#include <algorithm>
#include <cmath>

void RoundTripHistogram::clear() {
    counts_.fill(0);
}

std::int64_t RoundTripHistogram::count() const {
    std::uint64_t total = 0;
    for (const std::uint64_t count : counts_) {
        total += count;
    }
    return static_cast<std::int64_t>(total);
}

std::int32_t RoundTripHistogram::percentile(double percent) const {
    const std::int64_t total = count();
    if (total == 0) {
        return -1;
    }
    const double wanted = std::ceil(std::clamp(percent, 0.0, 100.0) / 100.0 * static_cast<double>(total));
    // At least 1, so that 0 percent finds the smallest value's bucket; 95 percent of 10 values is
    // 9.5, rank 10.
    const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(wanted));
    std::uint64_t seen = 0;
    for (int bucket = 0; bucket < BucketCount; ++bucket) {
        seen += counts_[static_cast<std::size_t>(bucket)];
        if (seen >= rank) {
            return Bins::middleOf(bucket);
        }
    }
    return rangeOf(BucketCount - 1).highest;
}
