#pragma once

#include "engine/EchoTransport.h"
#include "engine/IcmpHelper.h"
#include "engine/IcmpSocket.h"
#include "engine/IcmpTransportOptions.h"
#include "engine/ReplyMatcher.h"
#include "engine/RunClock.h"
#include "engine/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The Linux ICMP layer: one socket per run (two for a datagram run, see IcmpSocket), or the
// privileged helper's when the kernel gives us none; an eventfd that wakes the worker, and a wait
// on an absolute monotonic deadline that reads every reply as it arrives (or, with a reply hold,
// when the deadline is near, as the wait ends) and finishes the request it answers. A request
// with no reply by its platform time-out is finished as timed out.
class IcmpEchoTransport final : public EchoTransport {
public:
    // The run's probe options: the source address binds the socket, and the others are set on it
    // before the first send, so that a run whose options the kernel refuses sends nothing.
    explicit IcmpEchoTransport(IcmpTransportOptions options = {}, ProbeOptions probeOptions = {});

    SocketAccess open(InFlightQueue& inFlight, const IpAddress& destination) override;
    int openError() const override { return openError_; }
    RefusedOption refusedOption() const override { return refusedOption_; }
    std::optional<HelperEnd> helperEnd() const override { return helper_.end(); }
    int send(EchoRequest& request, const IpAddress& destination) override;
    WaitOutcome wait(std::optional<std::chrono::nanoseconds> deadline, WakeHandling wakeHandling) override;
    void wake() override;

private:
    // Reads what the socket (or the helper) holds without blocking; returns how many messages it read.
    std::size_t readAvailable(IcmpSocket::Queue queue);
    // Whether the wait until this deadline leaves the replies in the socket (replyHold).
    bool holdsReplies(std::optional<std::chrono::nanoseconds> deadline, std::chrono::nanoseconds now) const;
    // Reads what a wait that held the replies left in the socket.
    void readHeld();
    void apply(const IcmpSocket::Received& received);
    SocketAccess openHelper(const IpAddress& destination, int socketError);
    int sendThroughSocket(EchoRequest& request, const IpAddress& destination);
    void joinOnSendingSocket();
    int readableFd() const;

    IcmpTransportOptions options_;
    ProbeOptions probeOptions_;
    RefusedOption refusedOption_ = RefusedOption::None;
    SteadyMonotonicClock clock_;
    UniqueFd wake_;
    IcmpSocket socket_;
    IcmpHelper helper_;
    SocketAccess access_ = SocketAccess::Unknown;
    int openError_ = 0;
    InFlightQueue* inFlight_ = nullptr;
    std::uint16_t nextSequence_ = 1;
    std::uint16_t identifier_ = 0;
    // The kernel's identifier of a datagram socket, once known.
    std::optional<std::uint16_t> datagramIdentifier_;
    IpAddress destination_;
    ReplyMatcher matcher_{IpAddress{}, std::nullopt};
    std::vector<std::byte> packet_;
    // The last wait slept without watching the socket: what it holds is not read yet.
    bool unread_ = false;
};
