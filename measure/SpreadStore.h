#pragma once

#include "measure/RoundTripSpread.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The spreads of a level's finished buckets, packed one after the other in a ring of bytes: each
// bin with values as the step from the previous one and its count, in one byte where the step is
// at most 8 and the count at most 16, else a byte with the step and the count in 7-bit groups, so
// a bucket of a few distinct round trips takes a few dozen bytes, not a whole RoundTripSpread.
// Buckets are written oldest first and given up oldest first, so the ring holds a contiguous run of
// them. A place in it is a position that grows with every byte written (wrapping at 2^32); the
// ring's size is a power of two, so a position stays valid as the ring grows.
class SpreadStore {
public:
    // The most a spread can take: every bin with a step byte and a count of up to ten groups, and
    // the few steps past 126 bins with two groups more.
    static constexpr std::size_t LargestSpread = RoundTripSpread::BinCount * 11 + 8;

    explicit SpreadStore(std::size_t capacityLimit) : capacityLimit_(capacityLimit) {}

    void clear();
    // Where the next spread written will start.
    std::uint32_t end() const { return end_; }
    // Whether a spread of this many bytes fits without giving up older ones.
    bool fits(std::size_t bytes) const;
    // Packs the spread into bytes (at most LargestSpread) and returns how many.
    static std::size_t pack(const RoundTripSpread& spread, std::uint8_t* into);
    // Writes packed bytes at end(); the caller made room for them (fits).
    void append(const std::uint8_t* packed, std::size_t bytes);
    // Gives up every spread before this position.
    void releaseBefore(std::uint32_t position) { start_ = position; }
    // Adds the spread written at this place to into.
    void mergeInto(std::uint32_t position, std::uint32_t bytes, RoundTripSpread& into) const;
    // Calls visit(bin, count) for each bin of the spread written at this place, in ascending order.
    template <class Visit> void forEachBin(std::uint32_t position, std::uint32_t bytes, Visit visit) const {
        const std::size_t mask = ring_.size() - 1;
        const std::uint32_t end = position + bytes;
        const auto take = [&]() {
            std::uint64_t value = 0;
            for (int shift = 0;; shift += 7) {
                const std::uint8_t byte = ring_[position++ & mask];
                value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
                if ((byte & 0x80) == 0) {
                    return value;
                }
            }
        };
        int bin = -1;
        while (position != end) {
            const std::uint8_t first = ring_[position++ & mask];
            if (first < 0x80) {
                bin += (first >> 4) + 1;
                visit(bin, (first & 0x0f) + std::uint64_t{1});
                continue;
            }
            bin += first == 0xff ? static_cast<int>(take()) : first & 0x7f;
            visit(bin, take());
        }
    }

    std::size_t memoryBytes() const { return ring_.capacity(); }

private:
    std::uint32_t held() const { return end_ - start_; }
    void grow(std::size_t bytes);

    std::vector<std::uint8_t> ring_;
    std::uint32_t start_ = 0;
    std::uint32_t end_ = 0;
    std::size_t capacityLimit_;
};
