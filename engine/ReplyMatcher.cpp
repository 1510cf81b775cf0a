/*
 * Filters a message by kind, peer and identifier, picks one candidate by its sequence, and
 * finishes that request only if the echo data agrees; a failed check changes no request.
 */
#include "engine/ReplyMatcher.h"

#include "engine/FailureCause.h"
#include "engine/IcmpSequence.h"

#include <algorithm>

ReplyMatcher::ReplyMatcher(const IpAddress& destinationAddress, std::optional<std::uint16_t> identifier)
    : destinationAddress_(destinationAddress), identifier_(identifier) {}

EchoRequest* ReplyMatcher::findBySequence(InFlightQueue& inFlight, std::uint16_t sequence) {
    if (inFlight.empty()) {
        return nullptr;
    }
    const std::size_t offset = IcmpSequence::distance(inFlight.front()->icmpSequence, sequence);
    // With 10 at the front of three requests, sequence 12 gives offset 2, while 13 gives 3, past
    // the end.
    if (offset >= inFlight.size()) {
        return nullptr;
    }
    EchoRequest* request = inFlight[offset].get();
    return request->icmpSequence == sequence ? request : nullptr;
}

EchoRequest* ReplyMatcher::apply(InFlightQueue& inFlight, const IcmpPacket::Message& message,
                                 std::chrono::nanoseconds receivedAt) const {
    using Kind = IcmpPacket::Message::Kind;
    if (message.kind == Kind::Ignored || !destinationAddress_.isSameHost(message.peerAddress)) {
        return nullptr;
    }
    if (identifier_ && message.identifier != *identifier_) {
        return nullptr;
    }
    EchoRequest* request = findBySequence(inFlight, message.sequence);
    if (request == nullptr || request->isFinished()) {
        return nullptr;
    }
    const auto sent = request->payload();
    if (message.kind == Kind::EchoReply) {
        // The four-iterator form also compares lengths, so a shortened or lengthened reply is
        // refused.
        if (!std::equal(message.data.begin(), message.data.end(), sent.begin(), sent.end())) {
            return nullptr;
        }
        request->finishWithReply(receivedAt);
        return request;
    }
    // The size check must come first: this std::equal reads as many bytes of sent as the message
    // holds. An error that quotes no echo data passes here.
    if (message.data.size() > sent.size() ||
        !std::equal(message.data.begin(), message.data.end(), sent.begin())) {
        return nullptr;
    }
    request->finishWithError(
        receivedAt, failureCauseOfIcmp(destinationAddress_.family(), message.errorType, message.errorCode),
        message.reporterAddress, message.mtu);
    return request;
}
