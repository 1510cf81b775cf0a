#pragma once

#include "engine/EchoTransport.h"

// A transport that puts every request "on the wire" at time 0 and never finishes anything: for
// exercising the decoders and the matcher on requests that look sent, without a socket.
class NullTransport final : public EchoTransport {
public:
    SocketAccess open(InFlightQueue&, const IpAddress&) override { return SocketAccess::Raw; }
    int send(EchoRequest& request, const IpAddress&) override {
        request.sentAt = std::chrono::nanoseconds(0);
        return 0;
    }
    WaitOutcome wait(std::optional<std::chrono::nanoseconds>, WakeHandling) override {
        return WaitOutcome::DeadlineReached;
    }
    void wake() override {}
};
