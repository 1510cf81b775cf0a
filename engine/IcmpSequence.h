#pragma once

#include <cstdint>

// The 16-bit ICMP sequence wraps from 0xFFFF to 0. These keep the arithmetic in one place.
namespace IcmpSequence {

// The sequence count steps after start, across the wrap.
constexpr std::uint16_t advance(std::uint16_t start, std::uint32_t count) {
    return static_cast<std::uint16_t>(start + count);
}

// How many steps lead from from to to, across the wrap: 0xFFFF -> 0x0001 is 2.
constexpr std::uint16_t distance(std::uint16_t from, std::uint16_t to) {
    return static_cast<std::uint16_t>(to - from);
}

} // namespace IcmpSequence
