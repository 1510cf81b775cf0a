/*
 * Builds the data of an echo request in a buffer reused between calls.
 */
#include "engine/EchoPayload.h"

#include <algorithm>

std::span<const std::byte> EchoPayload::prepare(std::uint32_t sequenceNumber, std::int32_t size) {
    const auto length = static_cast<std::size_t>(std::max(size, 0));
    if (scratch_.size() < length) {
        scratch_.resize(length, std::byte{0});
    }
    const std::size_t numberBytes = std::min<std::size_t>(length, 4);
    for (std::size_t index = 0; index < numberBytes; ++index) {
        // Lowest byte first: 258 becomes 2, 1, 0, 0, and a size of 2 keeps just 2, 1.
        scratch_[index] = static_cast<std::byte>((sequenceNumber >> (8 * index)) & 0xFF);
    }
    return std::span<const std::byte>(scratch_).first(length);
}
