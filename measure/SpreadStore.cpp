/*
 * Packs spreads into bytes and keeps them in a ring that grows by doubling. A caller packs first,
 * checks the size with fits(), releases old spreads if needed, and then appends. Positions are
 * masked to find a byte's place, so they survive both growth and wrapping.
 */
#include "measure/SpreadStore.h"

#include <algorithm>

void SpreadStore::clear() {
    ring_.clear();
    // Asks for the memory back too; positions handed out earlier no longer hold.
    ring_.shrink_to_fit();
    start_ = 0;
    end_ = 0;
}

bool SpreadStore::fits(std::size_t bytes) const {
    // Doubling can take the ring past the limit, and that room is then used: a limit of 5000 may
    // end in a ring of 8192.
    return held() + bytes <= std::max(ring_.size(), capacityLimit_);
}

std::size_t SpreadStore::pack(const RoundTripSpread& spread, std::uint8_t* packed) {
    std::size_t size = 0;
    const auto put = [&](std::uint64_t value) {
        for (; value >= 0x80; value >>= 7) {
            packed[size++] = static_cast<std::uint8_t>(value | 0x80);
        }
        packed[size++] = static_cast<std::uint8_t>(value);
    };
    // Starting at -1 makes every step at least 1, bin 0 included.
    int previous = -1;
    spread.forEachBin([&](int bin, std::uint64_t count) {
        const auto step = static_cast<std::uint64_t>(bin - previous);
        previous = bin;
        // A step of 3 with count 5 packs to 0x24; the top bit stays clear, which marks the short
        // form.
        if (step <= 8 && count <= 16) {
            // Near bins with few values, the usual case in fine buckets: one byte.
            packed[size++] = static_cast<std::uint8_t>((step - 1) << 4 | (count - 1));
            return;
        }
        // Steps stop at 126 here because 127 would give 0xff, the mark for a step written in
        // groups.
        if (step < 0x7f) {
            packed[size++] = static_cast<std::uint8_t>(0x80 | step);
        } else {
            packed[size++] = 0xff;
            put(step);
        }
        put(count);
    });
    return size;
}

void SpreadStore::append(const std::uint8_t* packed, std::size_t size) {
    if (held() + size > ring_.size()) {
        grow(size);
    }
    const std::size_t mask = ring_.size() - 1;
    for (std::size_t index = 0; index < size; ++index) {
        ring_[(end_ + index) & mask] = packed[index];
    }
    end_ += static_cast<std::uint32_t>(size);
}

// Doubles the ring until the bytes fit, moving each byte held to its place in the larger ring.
void SpreadStore::grow(std::size_t bytes) {
    std::size_t size = std::max<std::size_t>(ring_.size(), 4096);
    while (held() + bytes > size) {
        size *= 2;
    }
    std::vector<std::uint8_t> larger(size);
    const std::size_t oldMask = ring_.size() - 1;
    // Compared with != because positions wrap, so the end may be numerically below the start.
    for (std::uint32_t position = start_; position != end_; ++position) {
        larger[position & (size - 1)] = ring_[position & oldMask];
    }
    ring_ = std::move(larger);
}

void SpreadStore::mergeInto(std::uint32_t position, std::uint32_t bytes, RoundTripSpread& into) const {
    forEachBin(position, bytes, [&into](int bin, std::uint64_t count) { into.addToBin(bin, count); });
}
