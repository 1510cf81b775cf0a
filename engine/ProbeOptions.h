#pragma once

#include "engine/IpAddress.h"

#include <cstdint>

// How one probe goes on the wire, beside its destination and payload: the pinger gives each
// request its own copy, so that requests of one run may differ (a path's probes each expire at a
// hop of their own). The defaults are a plain echo's.
struct ProbeOptions {
    static constexpr std::uint8_t DefaultTtl = 64;

    // Whether the requests' ICMP checksum may differ (a plain echo), or is held to one value by
    // two data bytes after the run sequence number, so that routers which balance flows by it
    // send every request the same way (a path's probes). Takes echo data of 6 bytes or more.
    enum class Checksum : std::uint8_t { Free, Constant };

    // The IPv4 time to live, or the IPv6 hop limit: 1 to 255.
    std::uint8_t ttl = DefaultTtl;
    Checksum checksum = Checksum::Free;
    // Whether routers may fragment an echo larger than a link on the way (the default), or must
    // drop it and say "packet too big" with the link's MTU (the DF bit; in IPv6, where routers
    // never fragment, the sender does not either). A probe that forbids it goes out at its own
    // size whatever MTU the kernel has learnt for the path, so that a cached MTU hides nothing.
    enum class Fragmentation : std::uint8_t { Allowed, Forbidden };
    Fragmentation fragmentation = Fragmentation::Allowed;
    // The interface the probe leaves by (IP_UNICAST_IF), whatever the routes say; 0: as they say.
    std::uint32_t interfaceIndex = 0;
    // The IPv4 type of service byte, or the IPv6 traffic class (DSCP and ECN bits).
    std::uint8_t typeOfService = 0;
    // The address the probes are sent from (a bind, which needs no privilege: the machine must
    // have the address); none: the one the routes choose.
    IpAddress sourceAddress{};
    // The family a name is pinged at: None for its first IPv4 address, else its first IPv6 one;
    // V4 or V6 for the first address of that family only. An address literal keeps its own.
    IpAddress::Family family = IpAddress::Family::None;
    // A TCP port (1 to 65535): the probe is a connect to it in place of an echo. 0: an echo.
    std::uint16_t port = 0;

    bool operator==(const ProbeOptions&) const = default;
};
