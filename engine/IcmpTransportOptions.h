#pragma once

#include <cstdint>
#include <string>

// Choices of the Linux ICMP layer that tests and the test lab make; production uses the defaults.
struct IcmpTransportOptions {
    enum class SocketKinds { DatagramThenRaw, DatagramOnly, RawOnly };
    SocketKinds socketKinds = SocketKinds::DatagramThenRaw;
    // The ICMP sequence of the run's first request. A value near 0xFFFF lets a test cross the
    // 16-bit wrap within a few requests.
    std::uint16_t firstSequence = 1;
    // The privileged helper that opens a raw socket when the kernel refuses us both kinds; empty
    // looks for it where an installation puts it (IcmpHelper::Locate).
    std::string helperPath;
};
