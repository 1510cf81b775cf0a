#pragma once

#include "engine/CPinger.h"
#include "engine/IcmpTransportOptions.h"
#include "engine/ProbeOptions.h"

#include <functional>
#include <memory>

// Makes the probe source of one run of one target: a pinger that sends the target's probes with
// the given options. What measure/ is given in place of any transport's own choices, so that a
// run knows nothing of sockets.
using ProbeSourceFactory = std::function<std::unique_ptr<CPinger>(const ProbeOptions& options)>;

// Pingers on the Linux ICMP layer with the given choices (by default the program's own); for
// options with a port, pingers that probe with TCP connects to it (TcpConnectTransport).
ProbeSourceFactory icmpProbeSources(IcmpTransportOptions transportOptions = {});
