#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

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
    static_assert(std::numeric_limits<double>::is_iec559);

    struct Range {
        std::int32_t lowest = 0;
        std::int32_t highest = 0;
    };

    static int bucketOf(std::int32_t microseconds) {
        if (microseconds < ExactBuckets) {
            return microseconds > 0 ? microseconds : 0;
        }
        // A value in [1024 << shift, 2048 << shift) is picked by its top eleven bits, after the
        // values below 2048 and the 1024 buckets of each octave below it: bucket 1024 * shift +
        // (value >> shift). A double holds every 32-bit value exactly, with the octave in its
        // exponent and the ten bits after the leading one at the top of its mantissa, so the
        // bucket is one subtraction from its top bits: no bit scan, which is slow on some
        // processors and runs once per reply.
        const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(microseconds));
        return static_cast<int>((bits >> 42) - OctaveBias);
    }
    static Range rangeOf(int bucket);

    // Negative values are counted as 0.
    void add(std::int32_t microseconds) { ++counts_[static_cast<std::size_t>(bucketOf(microseconds))]; }
    void clear();
    // Sums the buckets: for reports, not for every result.
    std::int64_t count() const;

    // The smallest value that at least `percent` of the counted values do not exceed (the nearest
    // rank), given as the middle of its bucket; -1 when nothing was counted.
    std::int32_t percentile(double percent) const;

private:
    // The top 22 bits of the double of a value in octave 2^e (e >= 11) are the biased exponent
    // e + 1023 times 1024 plus the ten bits after the leading one; the bucket is
    // (e - 9) * 1024 plus those ten bits.
    static constexpr std::uint64_t OctaveBias = (1023 + 9) * BucketsPerOctave;

    std::array<std::uint64_t, BucketCount> counts_{};
};
