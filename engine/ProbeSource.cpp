/*
 * Picks each pinger's transport by its options' port: TCP connects when nonzero, ICMP otherwise.
 */
#include "engine/ProbeSource.h"

#include "engine/TcpConnectTransport.h"

ProbeSourceFactory icmpProbeSources(IcmpTransportOptions transportOptions) {
    return [transportOptions](const ProbeOptions& options) {
        if (options.port != 0) {
            static const SteadyMonotonicClock clock;
            // The inner lambda copies options, as the reference may dangle once this call returns.
            return std::make_unique<CPinger>(
                [options] { return std::make_unique<TcpConnectTransport>(options); }, clock, options);
        }
        return std::make_unique<CPinger>(transportOptions, options);
    };
}
