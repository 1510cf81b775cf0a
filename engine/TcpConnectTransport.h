#pragma once

#include "engine/EchoTransport.h"
#include "engine/ProbeOptions.h"
#include "engine/RunClock.h"
#include "engine/UniqueFd.h"

#include <vector>

// Probes a TCP port in place of an echo: each request is a non-blocking connect of a socket of
// its own. The handshake's end is a reply, its round trip the kernel's (TCP_INFO's first RTT
// sample, the SYN to SYN-ACK time), or the wall clock where the kernel has none; a reset is a
// reply too, Refused: the host is up. An ICMP error about the SYN (IP_RECVERR) names the router
// as for an echo. Every connection ends with a reset (linger 0), so that none is left in
// TIME_WAIT and no data is ever exchanged. No privilege is needed.
class TcpConnectTransport final : public EchoTransport {
public:
    // The run's probe options: a socket is set up with them at Open, so that a run whose options
    // the kernel refuses sends nothing; each probe's socket is bound to the source address.
    explicit TcpConnectTransport(ProbeOptions probeOptions = {});

    SocketAccess open(InFlightQueue& inFlight, const IpAddress& destination) override;
    int openError() const override { return openError_; }
    RefusedOption refusedOption() const override { return refusedOption_; }
    int send(EchoRequest& request, const IpAddress& destination) override;
    WaitOutcome wait(std::optional<std::chrono::nanoseconds> deadline, WakeHandling wakeHandling) override;
    void wake() override;

    // The connections still under way (tests: none may stay behind a finished request).
    std::size_t openConnections() const { return connections_.size(); }

private:
    struct Connection {
        EchoRequest* request = nullptr;
        UniqueFd socket;
    };

    // Finishes the request of a connection whose socket is ready: an ICMP error, the handshake's
    // end or a reset.
    void settle(Connection& connection, std::chrono::nanoseconds readyAt);
    // A socket for a connect to the family's address, set up with the options: its descriptor, or
    // an invalid one with the option refused and the error number.
    UniqueFd probeSocket(IpAddress::Family family, const ProbeOptions& options, RefusedOption& refused,
                         int& error) const;

    SteadyMonotonicClock clock_;
    UniqueFd wake_;
    int openError_ = 0;
    ProbeOptions probeOptions_;
    RefusedOption refusedOption_ = RefusedOption::None;
    InFlightQueue* inFlight_ = nullptr;
    IpAddress::Family family_ = IpAddress::Family::None;
    std::vector<Connection> connections_;
};
