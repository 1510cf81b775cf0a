#pragma once

#include <array>
#include <bit>
#include <cstdint>

// Counts of round-trip times in microseconds, for percentiles of a run of any length in fixed
// memory. Log-linear buckets: values below 2048 each have their own, and every power of two above
// is split into 1024 equal buckets, so a bucket is never wider than 1/1024 of its lowest value and
// its middle is within 1/2048 (0.05 %, better than three significant digits) of any value in it.
class RoundTripHistogram {
public:
    static constexpr int ExactBits = 11;
    static constexpr int ExactBuckets = 1 << ExactBits;
    static constexpr int BucketsPerOctave = 1024;
    // Octaves 2^11 .. 2^30 cover every non-negative 32-bit value.
    static constexpr int BucketCount = ExactBuckets + 20 * BucketsPerOctave;

    struct Range {
        std::int32_t lowest = 0;
        std::int32_t highest = 0;
    };

    static int BucketOf(std::int32_t microseconds) {
        const auto value = static_cast<std::uint32_t>(microseconds > 0 ? microseconds : 0);
        if (value < ExactBuckets) {
            return static_cast<int>(value);
        }
        // The value lies in [1024 << shift, 2048 << shift); its top eleven bits pick the bucket.
        const int shift = std::bit_width(value) - ExactBits;
        return ExactBuckets + (shift - 1) * BucketsPerOctave +
               static_cast<int>((value >> shift) - BucketsPerOctave);
    }
    static Range RangeOf(int bucket);

    // Negative values are counted as 0.
    void Add(std::int32_t microseconds) { ++counts_[static_cast<std::size_t>(BucketOf(microseconds))]; }
    void Clear();
    // Sums the buckets: for reports, not for every result.
    std::int64_t count() const;

    // The smallest value that at least `percent` of the counted values do not exceed (the nearest
    // rank), given as the middle of its bucket; -1 when nothing was counted.
    std::int32_t Percentile(double percent) const;

private:
    std::array<std::uint64_t, BucketCount> counts_{};
};
