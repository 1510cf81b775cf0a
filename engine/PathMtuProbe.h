#pragma once

#include "engine/EchoPayload.h"
#include "engine/EchoTransport.h"
#include "engine/IcmpTransportOptions.h"
#include "engine/IpAddress.h"
#include "engine/PingResult.h"
#include "engine/ProbeOptions.h"
#include "engine/SocketAccess.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Probes of one path's MTU, one at a time: echo requests of a given IP packet size that routers
// may not fragment, each sent after the one before has its answer. They go through a transport
// of their own (a socket, an identifier, a helper of their own), so that nothing of them reaches
// a run that pings the same host: its requests, replies and errors stay its own.
class PathMtuProbe {
public:
    using TransportFactory = std::function<std::unique_ptr<EchoTransport>()>;

    // options: how the run's probes go (interface, type of service); every probe here forbids
    // fragmentation whatever they say.
    PathMtuProbe(TransportFactory makeTransport, const ProbeOptions& options);
    ~PathMtuProbe();
    PathMtuProbe(const PathMtuProbe&) = delete;
    PathMtuProbe& operator=(const PathMtuProbe&) = delete;

    // The IP and ICMP headers of an echo request: the packet size is the echo data's plus these.
    static constexpr int headerSize(IpAddress::Family family) {
        return family == IpAddress::Family::V6 ? 48 : 28;
    }

    // Once, before the first probe.
    SocketAccess open(const IpAddress& destination);
    // The largest packet the way to the destination may leave with: the MTU of the interface the
    // probes leave by (the one the options name, or the one the routes choose for their source),
    // within what an echo can carry; none when the machine does not tell.
    std::optional<int> interfaceMtu();
    // Sends one echo whose packet is packetSize bytes and waits for its answer, at most the
    // platform time-out for timeout. None when wake was called meanwhile, or before.
    std::optional<PingResult> probe(int packetSize, std::int32_t timeout);
    // Any thread: the probe waiting now, and every later one, ends at once with none.
    void wake();

private:
    ProbeOptions options_;
    std::unique_ptr<EchoTransport> transport_;
    InFlightQueue inFlight_;
    IpAddress destination_;
    EchoPayload payload_;
    std::uint32_t sequenceNumber_ = 0;
    std::atomic<bool> woken_ = false;
};

// Makes the MTU probes of one target, with the run's probe options.
using PathMtuProbeFactory = std::function<std::unique_ptr<PathMtuProbe>(const ProbeOptions& options)>;

// MTU probes on the Linux ICMP layer with the given choices (by default the program's own).
PathMtuProbeFactory icmpPathMtuProbes(IcmpTransportOptions transportOptions = {});
