#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Choices of the Linux ICMP layer that tests and the test lab make; production uses the defaults.
struct IcmpTransportOptions {
    // DatagramThenRaw goes on to the privileged helper when the kernel refuses us both kinds for
    // lack of privilege; HelperOnly goes to it at once, even where a raw socket would open.
    enum class SocketKinds { DatagramThenRaw, DatagramOnly, RawOnly, HelperOnly };
    SocketKinds socketKinds = SocketKinds::DatagramThenRaw;
    // How a datagram run sends. Apart: through a send-only socket, so that no ICMP error can ever
    // fail a send; replies and errors are read from a second socket bound to the same identifier
    // after it, which the kernel finds first. Joined: through the one socket that also reads, its
    // errors drained before each send (what Apart falls back to). ReceiverBoundFirst binds the
    // reading socket first, so that the kernel hands replies to the sending one, as a kernel
    // with another lookup order would: the first reply must then switch the run to Joined.
    enum class DatagramSockets { Apart, Joined, ReceiverBoundFirst };
    DatagramSockets datagramSockets = DatagramSockets::Apart;
    // The ICMP sequence of the run's first request. A value near 0xFFFF lets a test cross the
    // 16-bit wrap within a few requests.
    std::uint16_t firstSequence = 1;
    // The privileged helper; empty looks for it where an installation puts it (IcmpHelper::locate).
    std::string helperPath;
    // How long a reply may wait in the socket for the worker to wake anyway. While the next send
    // is at most this far off, the worker sleeps until it and reads what came when it wakes,
    // rather than waking once for the reply and once more for the send; the round trip is the
    // kernel's receive stamp's either way. Zero reads every reply as it arrives. For an owner
    // that takes the results in batches no more often than this.
    std::chrono::milliseconds replyHold{0};
};
