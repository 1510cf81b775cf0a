#pragma once

#include "engine/EchoRequest.h"
#include "engine/IpAddress.h"
#include "engine/SocketAccess.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

// The requests in flight, oldest at the front, in send order.
using InFlightQueue = std::deque<std::unique_ptr<EchoRequest>>;

enum class WaitOutcome { FrontFinished, DeadlineReached, Woken };
enum class WakeHandling { Listen, Ignore };

// What the worker sends through and waits on: the Linux ICMP layer in the program, a scripted
// stand-in with its own clock in tests. One transport serves one run.
class EchoTransport {
public:
    virtual ~EchoTransport() = default;

    // Called once on the worker, after the name resolved and before the resolution is reported,
    // with the resolved address, the run's one destination. The queue is the run's; the transport
    // finishes the requests in it as their replies come in.
    virtual SocketAccess open(InFlightQueue& inFlight, const IpAddress& destination) = 0;
    // After Open: 0, or the error number that kept the run from reaching the network (Denied,
    // Failed), so that the owner can say why.
    virtual int openError() const { return 0; }
    // After an Open that Failed: the probe option the kernel refused, if that was why.
    virtual RefusedOption refusedOption() const { return RefusedOption::None; }
    // After a send that failed: how the helper the run sends through went away, once it has;
    // nothing while the way out stands (or when there is no helper). No request goes out after.
    virtual std::optional<HelperEnd> helperEnd() const { return std::nullopt; }

    // Puts the request on the wire, setting its ICMP sequence and send instant. Returns 0 when the
    // request is under way, or the error number that kept it off the wire.
    virtual int send(EchoRequest& request, const IpAddress& destination) = 0;

    // Waits until the front request is finished, the monotonic deadline passes (none: no limit)
    // or, when listening, Wake was called. Every reply that comes in meanwhile finishes the request
    // it answers, wherever that request stands in the queue. With an empty queue this is a sleep.
    virtual WaitOutcome wait(std::optional<std::chrono::nanoseconds> deadline, WakeHandling wakeHandling) = 0;

    // Any thread, any time after construction: the current or next listening Wait returns Woken,
    // and takes the wake with it, so the wait after that waits again.
    virtual void wake() = 0;
};
