#pragma once

#include <cstdint>

// How one probe goes on the wire, beside its destination and payload: the pinger gives each
// request its own copy, so that requests of one run may differ (a path's probes each expire at a
// hop of their own). The defaults are a plain echo's. Room for more as probes grow: a port for a
// connect probe, the don't-fragment bit, a source address or interface, the type of service.
struct ProbeOptions {
    static constexpr std::uint8_t DefaultTtl = 64;

    // The IPv4 time to live, or the IPv6 hop limit: 1 to 255.
    std::uint8_t ttl = DefaultTtl;

    bool operator==(const ProbeOptions&) const = default;
};
