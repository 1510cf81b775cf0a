#pragma once

#include <cstdint>

// What came back for one probe, told beside its result code. For a plain echo the code says all
// the window shows; a probe that is meant to expire on the way (a path's) reads its answer here:
// a time exceeded from a router is then what it went out for, not a failure.
enum class AnswerKind : std::uint8_t {
    // No probe: the result of the name's resolution.
    None,
    // The host answered (code 0 or more).
    Reply,
    // A router said the probe's TTL (hop limit) ran out there; the reporter is the router.
    TimeExceeded,
    // A router said the probe was larger than its next link and could not be fragmented, naming
    // that link's MTU where it did.
    PacketTooBig,
    // The host refused the probe: a connect probe's reset. No echo is ever refused.
    Refused,
    // Nothing came back in time (code -1).
    TimedOut,
    // Not sent, or an ICMP error other than the above came back; the cause says which (code -2).
    Failed,
};
