#pragma once

#include "engine/PingResult.h"
#include "measure/HopProbing.h"
#include "measure/PathDiscovery.h"
#include "measure/PathLoss.h"
#include "measure/RunEvent.h"

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <utility>
#include <vector>

// What a run of a host's path knows beside its targets: the hops found so far, the route changes
// in the order they showed, the hops' budget, and the counts that tell whose loss it is. The
// session feeds it each hop's and the host's counted results; it decides nothing about targets
// beyond how many TTLs a round should probe.
class PathTrace {
public:
    explicit PathTrace(std::int32_t hopInterval = HopProbing::DefaultIntervalMilliseconds)
        : hopInterval_(hopInterval) {}

    std::int32_t hopInterval() const { return hopInterval_; }
    const PathDiscovery& discovery() const { return discovery_; }
    const std::vector<PathDiscovery::RouteChange>& routeChanges() const { return routeChanges_; }

    // Counted results of the hop probed with ttl, in send order; the route changes they showed
    // come back too.
    std::vector<PathDiscovery::RouteChange> countHop(int ttl, std::span<const PingResult> results);
    // A route change as the host's event.
    static RunEvent routeEvent(const PathDiscovery::RouteChange& change);
    // Counted results of the host's own probes.
    void countHost(std::span<const PingResult> results);

    // Whose loss it is over the whole run, for the hops before the host.
    PathLoss::Verdict loss() const;

    static constexpr const char* LimitedText = "answers limited by the router, not loss on the path";
    static constexpr const char* NoAnswerText = "no answer";
    static constexpr const char* LossFromHereText = "loss from here to the host";
    // What the row of the hop of ttl says of its loss under verdict: one of the texts above, or
    // nothing.
    static std::string hopNote(int ttl, const PathLoss::Verdict& verdict);
    // Where the path's loss begins, for the host's row and the events: "loss from hop 3,
    // 198.51.100.1", "loss on the last link" when every hop before the host answers in full;
    // nothing while the path is not lossy.
    std::string lossNote(const PathLoss::Verdict& verdict) const;
    // Where the host's event begins on the path, by the probes of its span held (the newest
    // RecentSpan of each): for an outage the first hop from which the hops went silent with the
    // host since it started, for heavy loss the first hop that shares it (lossNote); nothing
    // while no hop was probed in the span, or the path tells nothing of the event.
    std::string whereEventBegins(const RunEvent& event) const;
    static constexpr std::int64_t RecentSpan = 60000;
    // The same from the counts of the event's span taken elsewhere (a recording's rows): hops[0]
    // of the hop of TTL 1, host of the host's requests.
    std::string whereBetween(RunEvent::Kind kind, std::span<const PathLoss::Count> hops,
                             PathLoss::Count host) const;

private:
    // The newest RecentSpan of one target's counted results: send time and whether it was lost.
    struct Recent {
        std::deque<std::pair<std::int64_t, bool>> results;
        void add(const PingResult& result);
        PathLoss::Count since(std::int64_t sendTime) const;
    };
    std::string lossFrom(int ttl) const;

    std::int32_t hopInterval_;
    PathDiscovery discovery_;
    std::vector<PathDiscovery::RouteChange> routeChanges_;
    PathLoss::Count host_;
    std::vector<Recent> recentHops_ = std::vector<Recent>(PathDiscovery::MaximumHops);
    Recent recentHost_;
};
