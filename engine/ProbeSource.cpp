#include "engine/ProbeSource.h"

ProbeSourceFactory icmpProbeSources(IcmpTransportOptions transportOptions) {
    return [transportOptions](const ProbeOptions& options) {
        return std::make_unique<CPinger>(transportOptions, options);
    };
}
