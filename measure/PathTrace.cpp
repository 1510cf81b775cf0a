#include "measure/PathTrace.h"

std::vector<PathDiscovery::RouteChange> PathTrace::countHop(int ttl, std::span<const PingResult> results) {
    std::vector<PathDiscovery::RouteChange> changes;
    for (const PingResult& result : results) {
        if (auto change = discovery_.record(ttl, result)) {
            changes.push_back(*change);
            routeChanges_.push_back(*change);
        }
    }
    return changes;
}

void PathTrace::countHost(std::span<const PingResult> results) {
    for (const PingResult& result : results) {
        ++host_.sent;
        if (result.code < 0) {
            ++host_.lost;
        }
    }
}

PathLoss::Verdict PathTrace::loss() const {
    std::vector<PathLoss::Count> hops;
    for (int ttl = 1; ttl <= discovery_.hopCount(); ++ttl) {
        const PathDiscovery::Hop& hop = discovery_.hop(ttl);
        hops.push_back({hop.sent, hop.sent - hop.answered});
    }
    return PathLoss::judge(hops, host_);
}
