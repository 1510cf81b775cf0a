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

RunEvent PathTrace::routeEvent(const PathDiscovery::RouteChange& change) {
    RunEvent event;
    event.kind = RunEvent::Kind::RouteChange;
    event.startTime = change.sendTime;
    event.endTime = change.sendTime;
    event.lastTime = change.sendTime;
    if (change.kind == PathDiscovery::RouteChange::Kind::HopAddress) {
        event.hop = change.hop;
        event.oldAddress = change.oldAddress;
        event.newAddress = change.newAddress;
    } else {
        event.oldHostTtl = change.oldHostTtl;
        event.newHostTtl = change.newHostTtl;
    }
    return event;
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

std::string PathTrace::hopNote(int ttl, const PathLoss::Verdict& verdict) {
    if (ttl < 1 || static_cast<std::size_t>(ttl) > verdict.hops.size()) {
        return {};
    }
    const PathLoss::HopVerdict& hop = verdict.hops[static_cast<std::size_t>(ttl - 1)];
    if (hop.noAnswer) {
        return NoAnswerText;
    }
    if (verdict.firstLossyHop == ttl) {
        return LossFromHereText;
    }
    if (hop.limitedByRouter) {
        return LimitedText;
    }
    return {};
}

std::string PathTrace::lossNote(const PathLoss::Verdict& verdict) const {
    if (!verdict.pathLossy) {
        return {};
    }
    if (!verdict.firstLossyHop) {
        return "loss on the last link";
    }
    const int ttl = *verdict.firstLossyHop;
    const auto& addresses = discovery_.hop(ttl).addresses;
    return "loss from hop " + std::to_string(ttl) +
           (addresses.empty() ? "" : ", " + addresses.front().toString());
}
