#pragma once

#include "measure/LogLinearBins.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Counts of round-trip times in microseconds, for percentiles of a run of any length in fixed
// memory. Values below 2048 each have their own bucket, and every power of two above is split into
// 1024 equal buckets, so a bucket's middle is within 1/2048 (0.05 %, better than three significant
// digits) of any value in it.
class RoundTripHistogram {
public:
    using Bins = LogLinearBins<10>;
    static constexpr int ExactBuckets = Bins::ExactBins;
    static constexpr int BucketsPerOctave = Bins::BinsPerOctave;
    static constexpr int BucketCount = Bins::BinCount;
    using Range = Bins::Range;

    static int bucketOf(std::int32_t microseconds) { return Bins::binOf(microseconds); }
    static Range rangeOf(int bucket) { return Bins::rangeOf(bucket); }

    // Negative values are counted as 0.
    void add(std::int32_t microseconds) { ++counts_[static_cast<std::size_t>(bucketOf(microseconds))]; }
    void clear();
    // Sums the buckets: for reports, not for every result.
    std::int64_t count() const;

    // The smallest value that at least `percent` of the counted values do not exceed (the nearest
    // rank), given as the middle of its bucket; -1 when nothing was counted.
    std::int32_t percentile(double percent) const;

private:
    std::array<std::uint64_t, BucketCount> counts_{};
};
