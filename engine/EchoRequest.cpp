/*
 * Carries one probe from its send to its outcome and turns that outcome into the figures of a
 * result. Send hands the request to the transport; later one of the finish functions checks the
 * answer against the platform deadline and records a status and times, and the first outcome
 * recorded stands. Decode maps these to a result code, and the other readers start from Decode, so
 * that code, cause, reporter and times agree with one another.
 */
#include "engine/EchoRequest.h"

#include "engine/EchoTransport.h"
#include "engine/IcmpPacket.h"
#include "engine/PingResult.h"
#include "engine/RunClock.h"

#include <algorithm>
#include <limits>

std::int32_t EchoRequest::platformTimeout(std::int32_t timeout) {
    return std::max(timeout, MinimumPlatformTimeout);
}

void EchoRequest::Send(EchoTransport& transport, const IpAddress& destination,
                       std::span<const std::byte> payload, std::int32_t timeout) {
    // A copy, since the caller may reuse its buffer for the next request and balanceChecksum
    // changes these bytes.
    payload_.assign(payload.begin(), payload.end());
    finished_ = false;
    timeout_ = timeout;
    if (const int error = transport.send(*this, destination); error == 0) {
        failed_ = false;
    } else {
        finished_ = true;
        cause_ = failureCauseOfSendError(error);
    }
}

std::int32_t EchoRequest::Decode() const {
    if (failed_) {
        return ResultCode::Failed;
    }
    switch (status_) {
    case ReplyStatus::Success:
    case ReplyStatus::Refused:
        // A reply can meet the platform deadline and still be too late for the time-out asked for,
        // when that is below MinimumPlatformTimeout. With a timeout_ of 5, a round trip of 5 is
        // returned as 5 and one of 8 as TimedOut.
        return roundTripTime_ > timeout_ ? ResultCode::TimedOut : roundTripTime_;
    case ReplyStatus::TimedOut:
        return ResultCode::TimedOut;
    case ReplyStatus::None:
    case ReplyStatus::Error:
        break;
    }
    return ResultCode::Failed;
}

std::int32_t EchoRequest::roundTripMicroseconds() const {
    return Decode() >= 0 ? roundTripMicroseconds_ : -1;
}

FailureCause EchoRequest::failureCause() const {
    return Decode() == ResultCode::Failed ? cause_ : FailureCause::None;
}

IpAddress EchoRequest::reporterAddress() const {
    return Decode() == ResultCode::Failed ? reporterAddress_ : IpAddress();
}

AnswerKind EchoRequest::answerKind() const {
    switch (Decode()) {
    case ResultCode::TimedOut:
        return AnswerKind::TimedOut;
    case ResultCode::Failed:
        // failed_ is tested too: a request that never went out can have a cause, but no router
        // answered it.
        if (!failed_ && status_ == ReplyStatus::Error) {
            if (cause_ == FailureCause::TtlExceeded) {
                return AnswerKind::TimeExceeded;
            }
            if (cause_ == FailureCause::PacketTooBig) {
                return AnswerKind::PacketTooBig;
            }
        }
        return AnswerKind::Failed;
    default:
        return status_ == ReplyStatus::Refused ? AnswerKind::Refused : AnswerKind::Reply;
    }
}

std::int32_t EchoRequest::answerMicroseconds() const {
    // An ICMP error that came back in time has a travel time as well; roundTripMicroseconds()
    // gives -1 for it, because Decode is negative there.
    const bool answered = Decode() >= 0 || (!failed_ && status_ == ReplyStatus::Error);
    return answered ? roundTripMicroseconds_ : -1;
}

std::uint32_t EchoRequest::mtu() const {
    return answerKind() == AnswerKind::PacketTooBig ? mtu_ : 0;
}

std::chrono::nanoseconds EchoRequest::platformDeadline() const {
    return sentAt + std::chrono::milliseconds(platformTimeout(timeout_));
}

namespace {
constexpr std::int64_t Largest = std::numeric_limits<std::int32_t>::max();

// Cut, not rounded: a half-millisecond rounding of the cut value then gives the same whole
// milliseconds as rounding the exact span, so the two figures never disagree.
std::int32_t cutMicroseconds(std::chrono::nanoseconds span) {
    // 1,499,999 ns is cut to 1499, which rounds to 1 ms just as the span does; rounded to 1500 it
    // would give 2 ms. A negative span becomes 0, and one beyond about 35 minutes stays at
    // Largest.
    const std::int64_t microseconds =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
    return static_cast<std::int32_t>(std::min(microseconds, Largest));
}
} // namespace

void EchoRequest::finishWithReply(std::chrono::nanoseconds receivedAt) {
    // A reply that came in after the platform time-out is a time-out, as if the platform had
    // given up on it, even when the worker reads it only later.
    if (receivedAt > platformDeadline()) {
        finish(ReplyStatus::TimedOut, 0, 0);
        return;
    }
    const std::int64_t milliseconds = roundToMilliseconds(receivedAt - sentAt);
    finish(ReplyStatus::Success, static_cast<std::int32_t>(std::min(milliseconds, Largest)),
           cutMicroseconds(receivedAt - sentAt));
}

void EchoRequest::finishWithRoundTrip(std::chrono::nanoseconds roundTrip, ReplyStatus status) {
    if (sentAt + roundTrip > platformDeadline()) {
        finish(ReplyStatus::TimedOut, 0, 0);
        return;
    }
    const std::int64_t milliseconds = roundToMilliseconds(roundTrip);
    finish(status, static_cast<std::int32_t>(std::min(milliseconds, Largest)), cutMicroseconds(roundTrip));
}

void EchoRequest::finishWithError(std::chrono::nanoseconds receivedAt, FailureCause cause,
                                  const IpAddress& reporterAddress, std::uint32_t mtu) {
    // finish() makes the same check, but by then the cause, reporter and MTU of the earlier
    // outcome would be overwritten.
    if (finished_) {
        return;
    }
    cause_ = cause;
    reporterAddress_ = reporterAddress;
    mtu_ = mtu;
    if (receivedAt > platformDeadline()) {
        // The cause stored above stays hidden: Decode gives TimedOut, so failureCause() returns
        // None and reporterAddress() an empty address.
        finish(ReplyStatus::TimedOut, 0, 0);
        return;
    }
    finish(ReplyStatus::Error, 0, cutMicroseconds(receivedAt - sentAt));
}

void EchoRequest::finishTimedOut() {
    finish(ReplyStatus::TimedOut, 0, 0);
}

void EchoRequest::finish(ReplyStatus status, std::int32_t roundTripTime, std::int32_t roundTripMicroseconds) {
    if (finished_) {
        return;
    }
    status_ = status;
    roundTripTime_ = roundTripTime;
    roundTripMicroseconds_ = roundTripMicroseconds;
    finished_ = true;
}

void EchoRequest::balanceChecksum(std::uint16_t identifier) {
    // Changes payload_ to suit the identifier and icmpSequence, so both must already be the ones
    // the packet will carry.
    if (probeOptions.checksum == ProbeOptions::Checksum::Constant) {
        IcmpPacket::balanceChecksum(payload_, identifier, icmpSequence);
    }
}
