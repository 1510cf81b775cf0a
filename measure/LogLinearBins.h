#pragma once

#include <bit>
#include <cstdint>
#include <limits>

// Bins for non-negative microsecond values, fixed for every value and every run, so that counts
// kept in them add up exactly wherever they were made. Log-linear: values below 2^(MantissaBits+1)
// each have their own bin, and every power of two above is split into 2^MantissaBits equal bins,
// so a bin is never wider than 2^-MantissaBits of its lowest value and its middle is within half
// of that of any value in it. Negative values fall into bin 0.
template <int MantissaBits> struct LogLinearBins {
    static constexpr int ExactBins = 1 << (MantissaBits + 1);
    static constexpr int BinsPerOctave = 1 << MantissaBits;
    // The octaves from 2^(MantissaBits+1) to 2^30 cover every non-negative 32-bit value.
    static constexpr int BinCount = ExactBins + (31 - (MantissaBits + 1)) * BinsPerOctave;
    static_assert(std::numeric_limits<double>::is_iec559);

    struct Range {
        std::int32_t lowest = 0;
        std::int32_t highest = 0;
    };

    static int binOf(std::int32_t microseconds) {
        if (microseconds < ExactBins) {
            return microseconds > 0 ? microseconds : 0;
        }
        // A value in [2^e, 2^(e+1)) is picked by its MantissaBits bits after the leading one,
        // after the exact bins and the bins of each octave below it. A double holds every 32-bit
        // value exactly, with e in its exponent and those bits at the top of its mantissa, so the
        // bin is one subtraction from its top bits: no bit scan, which is slow on some processors
        // and runs once per reply.
        const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(microseconds));
        return static_cast<int>((bits >> (52 - MantissaBits)) - OctaveBias);
    }

    static Range rangeOf(int bin) {
        if (bin < ExactBins) {
            return {bin, bin};
        }
        const int shift = (bin - ExactBins) / BinsPerOctave + 1;
        const std::int64_t top = (bin - ExactBins) % BinsPerOctave + BinsPerOctave;
        const std::int64_t lowest = top << shift;
        return {static_cast<std::int32_t>(lowest),
                static_cast<std::int32_t>(lowest + (std::int64_t{1} << shift) - 1)};
    }

    // The value a bin stands for: its middle.
    static std::int32_t middleOf(int bin) {
        const Range range = rangeOf(bin);
        return static_cast<std::int32_t>(range.lowest + (std::int64_t{range.highest} - range.lowest) / 2);
    }

private:
    // The top bits of the double of a value in octave 2^e (e > MantissaBits) are the biased
    // exponent e + 1023 times 2^MantissaBits plus the bits after the leading one; the bin is
    // (e - MantissaBits + 1) * 2^MantissaBits plus those bits.
    static constexpr std::uint64_t OctaveBias = std::uint64_t{1023 + MantissaBits - 1} * BinsPerOctave;
};
