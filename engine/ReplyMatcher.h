#pragma once

#include "engine/EchoTransport.h"
#include "engine/IcmpPacket.h"

#include <chrono>
#include <cstdint>
#include <optional>

// Finds the request in flight that a decoded reply or ICMP error answers, and finishes it.
// A message belongs to a request only when the request is unfinished, the ICMP sequence matches,
// the peer address is the run's destination, the identifier is ours (where we choose it) and the
// echo data is the request's own (an error may quote less of it; what it quotes must agree).
// Anything else (a duplicate, a late reply, another program's packet, a corrupt copy) is ignored,
// never attributed to some other request.
class ReplyMatcher {
public:
    // identifier: set for raw sockets, where every ICMP packet of the host reaches us; unset for
    // datagram sockets, where the kernel checks it.
    ReplyMatcher(const IpAddress& destinationAddress, std::optional<std::uint16_t> identifier);

    // Returns the request it finished, or nullptr.
    EchoRequest* apply(InFlightQueue& inFlight, const IcmpPacket::Message& message,
                       std::chrono::nanoseconds receivedAt) const;

    // The request in flight whose ICMP sequence this is. The queue holds consecutive sequences
    // in send order, so the offset from the front finds it in one step, across the wrap.
    static EchoRequest* findBySequence(InFlightQueue& inFlight, std::uint16_t sequence);

private:
    IpAddress destinationAddress_;
    std::optional<std::uint16_t> identifier_;
};
