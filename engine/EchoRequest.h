#pragma once

#include "engine/AnswerKind.h"
#include "engine/FailureCause.h"
#include "engine/IpAddress.h"
#include "engine/ProbeOptions.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class EchoTransport;

// One echo request that the worker has sent and not yet reported. It starts finished (as if its
// completion had been signalled), is made pending by a send that goes out, and is finished again
// by the transport when its reply, an ICMP error or its time-out is in. The worker reads its code
// only once it is finished, and frees it only then.
class EchoRequest {
public:
    enum class ReplyStatus { None, Success, Refused, TimedOut, Error };

    // The time-out handed to the platform never drops below this, whatever the setting.
    static constexpr std::int32_t MinimumPlatformTimeout = 1200;
    static std::int32_t platformTimeout(std::int32_t timeout);

    // Copies the payload, stores the timeout setting and hands the request to the transport. When
    // the transport cannot put it under way the request stays failed and is finished at once.
    void Send(EchoTransport& transport, const IpAddress& destination, std::span<const std::byte> payload,
              std::int32_t timeout);

    // The result code of a finished request: -2 when it was not sent or an error came back, -1 when
    // it timed out or its reply was slower than the stored timeout, else the round-trip time.
    std::int32_t Decode() const;
    // The round-trip time in microseconds, cut toward zero, of a finished request whose code is 0
    // or more; -1 for every other code. Rounding this to the millisecond gives the code.
    std::int32_t roundTripMicroseconds() const;
    // Why a finished request whose code is -2 failed, and who said so; None and no address for
    // every other code.
    FailureCause failureCause() const;
    IpAddress reporterAddress() const;
    // What came back for a finished request, as its code counts it: a reply slower than the
    // stored timeout is TimedOut, an error after the platform time-out too. A time exceeded (TTL
    // in transit) and a packet too big from a router are answers of their own; any other error,
    // and a send the kernel refused, Failed.
    AnswerKind answerKind() const;
    // The round trip in microseconds of the reply or ICMP error that finished the request, cut
    // toward zero; -1 for a time-out and a request not sent.
    std::int32_t answerMicroseconds() const;
    // A packet too big's MTU, 0 for every other answer.
    std::uint32_t mtu() const;

    bool isFinished() const { return finished_; }
    bool isFailed() const { return failed_; }
    std::int32_t timeout() const { return timeout_; }
    std::span<const std::byte> payload() const { return payload_; }
    // The transport's side, once it has set icmpSequence: the two data bytes that hold the
    // checksum to one value (IcmpPacket::balanceChecksum) under the identifier the request goes
    // out with, when the probe options ask for it.
    void balanceChecksum(std::uint16_t identifier);
    std::chrono::nanoseconds platformDeadline() const;

    // The platform's side. Each finishes a pending request once; later calls change nothing, so a
    // duplicate or late reply cannot overwrite the first outcome.
    void finishWithReply(std::chrono::nanoseconds receivedAt);
    // A connect probe's answer: the handshake done (Success) or a reset (Refused) after the round
    // trip the kernel measured or the transport timed; counted like a reply.
    void finishWithRoundTrip(std::chrono::nanoseconds roundTrip, ReplyStatus status);
    void finishWithError(std::chrono::nanoseconds receivedAt, FailureCause cause = FailureCause::Other,
                         const IpAddress& reporterAddress = {}, std::uint32_t mtu = 0);
    void finishTimedOut();

    // How the request goes on the wire (its TTL, ...), and the run-clock milliseconds taken just
    // before the send; set by the pinger.
    ProbeOptions probeOptions;
    std::int64_t sendTime = 0;
    // Set by the transport while sending: the ICMP sequence it used and the monotonic instant
    // just before the packet went out.
    std::uint16_t icmpSequence = 0;
    std::chrono::nanoseconds sentAt{};

private:
    void finish(ReplyStatus status, std::int32_t roundTripTime, std::int32_t roundTripMicroseconds);

    bool finished_ = true;
    std::int32_t timeout_ = 0;
    bool failed_ = true;
    std::vector<std::byte> payload_;
    ReplyStatus status_ = ReplyStatus::None;
    std::int32_t roundTripTime_ = 0;
    std::int32_t roundTripMicroseconds_ = 0;
    FailureCause cause_ = FailureCause::Other;
    IpAddress reporterAddress_;
    std::uint32_t mtu_ = 0;
};
