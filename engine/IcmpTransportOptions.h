#pragma once

#include <cstdint>
#include <string>

// Choices of the Linux ICMP layer that tests and the test lab make; production uses the defaults.
struct IcmpTransportOptions {
    // DatagramThenRaw goes on to the privileged helper when the kernel refuses us both kinds for
    // lack of privilege; HelperOnly goes to it at once, even where a raw socket would open.
    enum class SocketKinds { DatagramThenRaw, DatagramOnly, RawOnly, HelperOnly };
    SocketKinds socketKinds = SocketKinds::DatagramThenRaw;
    // The ICMP sequence of the run's first request. A value near 0xFFFF lets a test cross the
    // 16-bit wrap within a few requests.
    std::uint16_t firstSequence = 1;
    // The privileged helper; empty looks for it where an installation puts it (IcmpHelper::locate).
    std::string helperPath;
};
