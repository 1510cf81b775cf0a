#pragma once

#include "measure/LogLinearBins.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// The spread of a stretch's round trips: counts in fixed bins, 16 to each power of two, so that a
// bin's middle is within 1/32 (3.2 %) of any value in it and the spreads of two stretches add up
// exactly to the spread of both, in any order. Kept for every bucket of the run's history, where
// the percentiles of a column of any width come from the buckets it covers.
class RoundTripSpread {
public:
    using Bins = LogLinearBins<4>;
    static constexpr int BinCount = Bins::BinCount;

    static int binOf(double roundTrip) {
        // Microseconds, rounded; a value past the 32-bit range falls into the last bin.
        const double microseconds = roundTrip * 1000.0 + 0.5;
        return Bins::binOf(microseconds < 2.0e9 ? static_cast<std::int32_t>(microseconds) : 2'000'000'000);
    }

    // roundTrip in ms.
    void add(double roundTrip) { addToBin(binOf(roundTrip), 1); }
    void addToBin(int bin, std::uint64_t count) {
        const auto index = static_cast<std::size_t>(bin);
        counts_[index] += count;
        used_[index / 64] |= std::uint64_t{1} << (index % 64);
        total_ += count;
    }
    void merge(const RoundTripSpread& other);
    void clear();

    std::uint64_t count() const { return total_; }
    bool empty() const { return total_ == 0; }

    // The smallest value (ms) that at least `percent` of the counted values do not exceed (the
    // nearest rank), given as the middle of its bin; 0 when nothing was counted.
    double percentile(double percent) const;
    // Several percentiles, ascending, in one pass over the bins.
    template <std::size_t Count>
    std::array<double, Count> percentiles(const std::array<double, Count>& percents) const {
        std::array<double, Count> values{};
        std::array<std::uint64_t, Count> ranks{};
        for (std::size_t index = 0; index < Count; ++index) {
            ranks[index] = rankOf(percents[index], total_);
        }
        std::size_t next = 0;
        std::uint64_t seen = 0;
        forEachBin([&](int bin, std::uint64_t count) {
            seen += count;
            for (; next < Count && seen >= ranks[next]; ++next) {
                values[next] = Bins::middleOf(bin) / 1000.0;
            }
        });
        return values;
    }

    // The percentiles (ascending, ms) of the bins visit hands on, in ascending order, total values
    // in all: forEachBin(visit(bin, count)) of a spread that need not be one.
    template <std::size_t Count, class ForEachBin>
    static std::array<double, Count> percentilesOf(const std::array<double, Count>& percents,
                                                   std::uint64_t total, ForEachBin forEachBin) {
        std::array<double, Count> values{};
        std::array<std::uint64_t, Count> ranks{};
        for (std::size_t index = 0; index < Count; ++index) {
            ranks[index] = rankOf(percents[index], total);
        }
        std::size_t next = 0;
        std::uint64_t seen = 0;
        forEachBin([&](int bin, std::uint64_t count) {
            seen += count;
            for (; next < Count && seen >= ranks[next]; ++next) {
                values[next] = Bins::middleOf(bin) / 1000.0;
            }
        });
        return values;
    }

    // Calls visit(bin, count) for each bin with values, in ascending order.
    template <class Visit> void forEachBin(Visit visit) const {
        for (std::size_t word = 0; word < used_.size(); ++word) {
            for (std::uint64_t bits = used_[word]; bits != 0; bits &= bits - 1) {
                const auto bin = static_cast<int>(word * 64) + std::countr_zero(bits);
                visit(bin, counts_[static_cast<std::size_t>(bin)]);
            }
        }
    }

    bool operator==(const RoundTripSpread& other) const {
        return total_ == other.total_ && used_ == other.used_ && counts_ == other.counts_;
    }

    // The rank of the nearest-rank percentile among total values, at least 1.
    static std::uint64_t rankOf(double percent, std::uint64_t total);

private:
    std::array<std::uint64_t, BinCount> counts_{};
    // Which bins hold values, so that clearing, merging and reading skip the empty ones.
    std::array<std::uint64_t, (BinCount + 63) / 64> used_{};
    std::uint64_t total_ = 0;
};
