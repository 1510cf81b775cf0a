#include "measure/PathDiscovery.h"

#include <algorithm>

int PathDiscovery::hopCount() const {
    if (hostTtl_) {
        return *hostTtl_ - 1;
    }
    for (int ttl = MaximumHops; ttl >= 1; --ttl) {
        if (hop(ttl).answered > 0) {
            return ttl;
        }
    }
    return 0;
}

std::optional<PathDiscovery::RouteChange> PathDiscovery::record(int ttl, const PingResult& result) {
    if (ttl < 1 || ttl > MaximumHops) {
        return std::nullopt;
    }
    if (result.answer == AnswerKind::Reply) {
        // The host answers at its distance and at every TTL beyond; only a nearer answer moves it.
        if (hostTtl_ && ttl >= *hostTtl_) {
            return std::nullopt;
        }
        const std::optional<int> before = grownFrom_ ? grownFrom_ : hostTtl_;
        // Each TTL's results come in send order, but the TTLs' among each other need not: a hop
        // whose first probe went out a round late, or waited for neighbour discovery, is counted
        // after the next hop's. Nearer only tells a change where a router or silence answered
        // before; farther, once a router answered where the host did.
        const bool told = grownFrom_ || hop(ttl).sent > 0;
        hostTtl_ = ttl;
        grownFrom_.reset();
        if (!before || *before == ttl || !told) {
            return std::nullopt;
        }
        RouteChange change;
        change.kind = RouteChange::Kind::PathLength;
        change.sendTime = result.sendTime;
        change.oldHostTtl = *before;
        change.newHostTtl = ttl;
        return change;
    }

    Hop& hop = hops_[static_cast<std::size_t>(ttl - 1)];
    ++hop.sent;
    const bool routerAnswered = result.answer != AnswerKind::TimedOut && result.answer != AnswerKind::None &&
                                !result.reporterAddress.isNone();
    if (!routerAnswered) {
        return std::nullopt;
    }
    ++hop.answered;
    if (hostTtl_ && ttl >= *hostTtl_ && result.answer == AnswerKind::TimeExceeded) {
        // A router answers where the host did: the host is farther now, how far the next replies
        // tell. Until then every TTL up to the last is probed again.
        grownFrom_ = hostTtl_;
        hostTtl_.reset();
    }

    auto& addresses = hop.addresses;
    const auto known = std::find(addresses.begin(), addresses.end(), result.reporterAddress);
    if (known != addresses.end()) {
        std::rotate(addresses.begin(), known, known + 1);
        return std::nullopt;
    }
    std::optional<RouteChange> change;
    if (!addresses.empty()) {
        change.emplace();
        change->kind = RouteChange::Kind::HopAddress;
        change->sendTime = result.sendTime;
        change->hop = ttl;
        change->oldAddress = addresses.front();
        change->newAddress = result.reporterAddress;
    }
    addresses.insert(addresses.begin(), result.reporterAddress);
    return change;
}
