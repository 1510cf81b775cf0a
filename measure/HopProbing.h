#pragma once

#include <cstdint>

// How often a path's hops are probed, and when within a round each goes out. Routers answer
// expiring probes at a limited rate (a Linux router: a burst of 6, then about 1 a second for each
// peer), so hops get a budget of their own apart from the host's interval: once a second unless
// the user says otherwise. The probes of one round leave close together, so that they see the same
// moment of the path, but spaced, so that the round is never one burst on the first link.
namespace HopProbing {

constexpr std::int32_t DefaultIntervalMilliseconds = 1000;
constexpr std::int32_t MinimumIntervalMilliseconds = 200;
constexpr std::int32_t MaximumIntervalMilliseconds = 60'000;
// The spacing of a round's probes, unless the round would then take more than a quarter of its
// interval.
constexpr std::int32_t ProbeSpacingMilliseconds = 5;

// A setting in seconds, held within 0.2 to 60 s, in whole milliseconds; a value that is not a
// number gives the default.
std::int32_t intervalMilliseconds(double seconds);

// Where in its round the probe of ttl (1 to count) goes out, in ms after the round's start.
std::int32_t probeOffsetMilliseconds(int ttl, int count, std::int32_t intervalMilliseconds);

} // namespace HopProbing
