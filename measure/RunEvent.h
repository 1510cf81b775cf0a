#pragma once

#include "engine/FailureCause.h"
#include "engine/IpAddress.h"

#include <cstdint>
#include <optional>
#include <string>

// One thing that happened to a run's host: an outage, a stretch of slow replies or a minute of
// heavy loss; a change of the route its path takes; with the path MTU watch on, a change of the
// path's MTU (over at once) or a black hole for packets above it. Times are send times on the run clock, in
// milliseconds (for the path's MTU, the run time its measurement ended).
struct RunEvent {
    enum class Kind { Outage, Slow, Lossy, PathMtu, BlackHole, RouteChange };

    Kind kind = Kind::Outage;
    // Outage: the cause of its failures, None when its requests only timed out; with the address
    // of whoever reported it, when that is known. PathMtu: the router whose "packet too big"
    // named the new MTU, none when the probes found it by silence.
    FailureCause cause = FailureCause::None;
    IpAddress reporterAddress;
    // The send time of the first request the event covers.
    std::int64_t startTime = 0;
    // The send time of the request that ended it: the first reply after an outage, the first
    // reply at or under the threshold after slow ones, the request that brought the loss back
    // down. None while the event goes on.
    std::optional<std::int64_t> endTime;
    // The newest send time the event covers so far.
    std::int64_t lastTime = 0;
    // Ended because its run stopped, not because the host recovered.
    bool endedByStop = false;
    // Requests lost (timed out or failed) within it.
    std::int64_t lost = 0;
    // The longest round trip among its replies and the replies on either side of it, in
    // microseconds; none when there was no such reply.
    std::optional<std::int64_t> worstRttMicroseconds;
    // PathMtu: the MTU before and after; BlackHole: newMtu is the largest packet that gets
    // through, those above it vanish.
    int oldMtu = 0;
    int newMtu = 0;

    // RouteChange: the hop (by its TTL) that answers from newAddress now, oldAddress before; or,
    // with hop 0, the host answering at another distance (newHostTtl, oldHostTtl before). It
    // happens at one probe: it ends where it starts, and is told once, as a start.
    int hop = 0;
    IpAddress oldAddress;
    IpAddress newAddress;
    int oldHostTtl = 0;
    int newHostTtl = 0;
    // Outage, Lossy, on a traced path: where on it the loss begins ("loss from hop 3,
    // 198.51.100.1", "loss on the last link"); empty while that is not known.
    std::string where;

    bool ongoing() const { return !endTime.has_value(); }
    std::int64_t duration() const { return (endTime ? *endTime : lastTime) - startTime; }
};
