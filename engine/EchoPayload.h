#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The run's echo data: the run sequence number as a little-endian 32-bit integer, cut to the
// payload size when that is below 4, followed by zero bytes. The scratch buffer only grows, so
// steady sending at one size does not reallocate. Bytes past the first four are never written,
// so they stay zero whatever sizes came before.
class EchoPayload {
public:
    // size below 0 counts as 0. The span stays valid until the next call.
    std::span<const std::byte> prepare(std::uint32_t sequenceNumber, std::int32_t size);

private:
    std::vector<std::byte> scratch_;
};
