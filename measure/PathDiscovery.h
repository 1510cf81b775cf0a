#pragma once

#include "engine/IpAddress.h"
#include "engine/PingResult.h"

#include <cstdint>
#include <optional>
#include <vector>

// The hops of the path to a host, as the probes that expire on the way find them: TTL (hop limit)
// 1 up to the host, which answers a probe that reaches it, and no further than 30. Which address
// answered at each hop (several where the path splits, the newest first), how many probes went
// to it and how many it answered, and when a hop's address or the path's length changed. Pure
// logic on finished probes.
class PathDiscovery {
public:
    static constexpr int MaximumHops = 30;

    struct Hop {
        // Every address that answered at this hop, the newest first.
        std::vector<IpAddress> addresses;
        std::int64_t sent = 0;
        std::int64_t answered = 0;
        // Probes went there and none came back: a router that answers nothing, or a hop the host
        // lies beyond.
        bool noAnswer() const { return sent > 0 && answered == 0; }
    };

    // A hop now answers from another address, or the host moved nearer or farther.
    struct RouteChange {
        enum class Kind { HopAddress, PathLength };
        Kind kind = Kind::HopAddress;
        // The run time of the probe that showed it.
        std::int64_t sendTime = 0;
        // HopAddress: the hop and its address before and now.
        int hop = 0;
        IpAddress oldAddress;
        IpAddress newAddress;
        // PathLength: the TTL at which the host answered before and now.
        int oldHostTtl = 0;
        int newHostTtl = 0;
    };

    // The TTLs a round probes: 1 up to the host's, the host's included (a router's answer there
    // shows the path grew); up to MaximumHops while the host has not answered.
    int roundTtlCount() const { return hostTtl_.value_or(MaximumHops); }
    // The TTL at which the host answered, once it has.
    std::optional<int> hostTtl() const { return hostTtl_; }
    // The hops before the host: hostTtl - 1 once it answered; else the farthest that answered.
    int hopCount() const;
    // ttl from 1 to MaximumHops.
    const Hop& hop(int ttl) const { return hops_[static_cast<std::size_t>(ttl - 1)]; }

    // A probe sent with ttl finished so; a route change when it showed one. Each TTL's results in
    // the order they were sent; TTLs outside 1 to MaximumHops are ignored.
    std::optional<RouteChange> record(int ttl, const PingResult& result);

private:
    std::vector<Hop> hops_ = std::vector<Hop>(MaximumHops);
    std::optional<int> hostTtl_;
    // The host's TTL before a router answered there, until the host answers farther on.
    std::optional<int> grownFrom_;
};
