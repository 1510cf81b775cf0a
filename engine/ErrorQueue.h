#pragma once

#include "engine/IpAddress.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <sys/socket.h>

// What a socket's error queue (IP_RECVERR, IPV6_RECVERR) says beside a message read with
// MSG_ERRQUEUE, for the echo's datagram socket and a connect probe's TCP socket alike.
namespace ErrorQueue {

// An ICMP error the kernel queued, as it tells it beside the quoted packet.
struct IcmpError {
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    // The router or host that sent the ICMP message (SO_EE_OFFENDER); none when not told.
    IpAddress reporterAddress;
    // The MTU a fragmentation-needed or packet-too-big error named (ee_info); 0 for the others.
    std::uint32_t mtu = 0;
};

// The ICMP error of the message when an ICMP message raised it; nothing for errors the kernel
// raised itself (a local MTU refusal and the like) and for a message without one.
std::optional<IcmpError> icmpErrorOf(const msghdr& header);

// The kernel's receive stamp of the message (SO_TIMESTAMPNS) moved onto the monotonic clock; a
// message without one counts as received now.
std::chrono::nanoseconds monotonicReceiveTime(const msghdr& header);

} // namespace ErrorQueue
