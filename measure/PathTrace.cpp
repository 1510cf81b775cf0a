/*
 * Collects probe results for hops and host and puts into words where loss or an outage begins.
 * Each result feeds two records: totals over the run, which loss() judges, and windows of recent
 * results, from which whereEventBegins cuts the span of one event. Both end in PathLoss, whose
 * 1-based hop numbers equal TTLs because the counts are always listed from TTL 1 up.
 */
#include "measure/PathTrace.h"

#include <algorithm>

std::vector<PathDiscovery::RouteChange> PathTrace::countHop(int ttl, std::span<const PingResult> results) {
    std::vector<PathDiscovery::RouteChange> changes;
    for (const PingResult& result : results) {
        if (auto change = discovery_.record(ttl, result)) {
            changes.push_back(*change);
            routeChanges_.push_back(*change);
        }
        // The host answers at and beyond its distance: only the hops before it tell where.
        if (ttl >= 1 && ttl <= PathDiscovery::MaximumHops && result.answer != AnswerKind::Reply) {
            // record ignores a TTL out of range by itself; this index needs the check above.
            recentHops_[static_cast<std::size_t>(ttl - 1)].add(result);
        }
    }
    return changes;
}

// A route change is a moment, not a span, so all three times are the send time of the probe that
// showed it.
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
        recentHost_.add(result);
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

// At most one note fits a hop: judge never marks a silent hop as limited, and never picks a silent
// or limited one as the first lossy hop.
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
    return lossFrom(*verdict.firstLossyHop);
}

std::string PathTrace::lossFrom(int ttl) const {
    const auto& addresses = discovery_.hop(ttl).addresses;
    return "loss from hop " + std::to_string(ttl) +
           (addresses.empty() ? "" : ", " + addresses.front().toString());
}

std::string PathTrace::whereEventBegins(const RunEvent& event) const {
    if (event.kind != RunEvent::Kind::Outage && event.kind != RunEvent::Kind::Lossy) {
        return {};
    }
    const int hops = discovery_.hopCount();
    // Heavy loss is the loss of the last minute; an outage, of the requests since it began.
    const std::int64_t newest = recentHost_.results.empty() ? 0 : recentHost_.results.back().first;
    // The minute is counted back from the newest host result, not from a clock. An outage longer
    // than RecentSpan is seen only as far back as the windows still reach.
    const std::int64_t since = event.kind == RunEvent::Kind::Outage ? event.startTime : newest - RecentSpan;
    std::vector<PathLoss::Count> counts;
    for (int ttl = 1; ttl <= hops; ++ttl) {
        counts.push_back(recentHops_[static_cast<std::size_t>(ttl - 1)].since(since));
    }
    return whereBetween(event.kind, counts, recentHost_.since(since));
}

std::string PathTrace::whereBetween(RunEvent::Kind kind, std::span<const PathLoss::Count> hops,
                                    PathLoss::Count host) const {
    // Without a single probed hop, a lossy host would be put down to the last link though nothing
    // was learned about the hops.
    if (std::none_of(hops.begin(), hops.end(), [](const PathLoss::Count& hop) { return hop.sent > 0; })) {
        return {};
    }
    if (kind == RunEvent::Kind::Lossy) {
        return lossNote(PathLoss::judge(hops, host));
    }
    if (kind != RunEvent::Kind::Outage) {
        return {};
    }
    std::vector<PathLoss::Count> run;
    for (int ttl = 1; ttl <= static_cast<int>(hops.size()) && ttl <= PathDiscovery::MaximumHops; ++ttl) {
        const PathDiscovery::Hop& hop = discovery_.hop(ttl);
        // The whole run's counts tell a hop that fell silent from one that never answers.
        run.push_back({hop.sent, hop.sent - hop.answered});
    }
    if (const std::optional<int> first = PathLoss::firstSilentHop(hops, run)) {
        return lossFrom(*first);
    }
    // The last link only once every hop that answers has answered since: a hop whose probes are
    // still out may yet be the first silent one.
    for (std::size_t index = 0; index < hops.size() && index < run.size(); ++index) {
        // A hop that answered 18 of 20 over the run but has 0 sent in the span leaves the place
        // open for now.
        if (run[index].lost < run[index].sent && hops[index].sent == 0) {
            return {};
        }
    }
    return "loss on the last link";
}

void PathTrace::Recent::add(const PingResult& result) {
    results.emplace_back(result.sendTime, result.code < 0);
    // The result just added is never older than its own limit, so the loop stops before the deque
    // runs empty.
    while (results.front().first < result.sendTime - RecentSpan) {
        results.pop_front();
    }
}

PathLoss::Count PathTrace::Recent::since(std::int64_t sendTime) const {
    PathLoss::Count count;
    // Walks back from the newest and stops at the first older result, so it relies on results
    // being added in send order.
    for (auto result = results.rbegin(); result != results.rend() && result->first >= sendTime; ++result) {
        ++count.sent;
        count.lost += result->second ? 1 : 0;
    }
    return count;
}
