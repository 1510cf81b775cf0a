#pragma once

#include "engine/AnswerKind.h"
#include "engine/FailureCause.h"
#include "engine/IpAddress.h"

#include <cstdint>
#include <functional>

// One finished echo request, or the end of name resolution, as the worker reports it.
struct PingResult {
    // Not an aggregate, so that the many results written as {sendTime, code, microseconds} need
    // not spell out the failure and answer fields.
    constexpr PingResult() = default;
    constexpr PingResult(std::int64_t sendTime, std::int32_t code, std::int32_t rttMicroseconds = -1,
                         FailureCause cause = FailureCause::None, IpAddress reporterAddress = {})
        : sendTime(sendTime), code(code), rttMicroseconds(rttMicroseconds), cause(cause),
          reporterAddress(reporterAddress) {}

    // Whole milliseconds on the run clock when the request was about to be sent; 0 for resolution.
    // 64 bits: a run left open for weeks passes 2^31 ms after 24.8 days.
    std::int64_t sendTime = 0;
    // 0 or more: round-trip time in ms; then one of the codes below.
    std::int32_t code = 0;
    // The round-trip time in whole microseconds, cut toward zero, when code is 0 or more (code is
    // this value rounded to the millisecond); -1 otherwise.
    std::int32_t rttMicroseconds = -1;
    // When code is Failed: why, and the address of the router or host whose ICMP error said so
    // (none when the kernel refused the send itself, or did not tell).
    FailureCause cause = FailureCause::None;
    IpAddress reporterAddress;
    // What came back, whatever the code makes of it: a reply, a router's time exceeded or packet
    // too big (from reporterAddress), ... None for resolution.
    AnswerKind answer = AnswerKind::None;
    // The round trip of whatever answered, in whole microseconds cut toward zero, from the
    // kernel's receive stamp as for a reply: the reply's (rttMicroseconds), a router's error's
    // (a probe that expired at a hop). -1 when nothing answered in time.
    std::int32_t answerMicroseconds = -1;
    // PacketTooBig: the MTU the router named; 0 when it named none, and for every other answer.
    std::uint32_t mtu = 0;
};

namespace ResultCode {
constexpr std::int32_t TimedOut = -1;
constexpr std::int32_t Failed = -2;
// Reported once per run, before any request; the outcome is CPinger::resolvedAddress().
constexpr std::int32_t ResolutionFinished = -3;
} // namespace ResultCode

// Where the worker reports each result. Runs on the worker thread; must be short and must not
// call back into the pinger.
using PingResultSink = std::function<void(const PingResult& result)>;
