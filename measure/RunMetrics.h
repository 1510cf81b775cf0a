#pragma once

#include "engine/FailureCause.h"
#include "engine/PingResult.h"
#include "measure/EventDetector.h"
#include "measure/RunEvent.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A run's counters as Prometheus scrapes them: per target (labels host and address, and hop for
// a hop of the first target's path: its TTL, with the host's name and address) the requests
// counted, the replies, the failures by cause, a histogram of the round trips, the events by kind
// and whether an outage goes on. Counters only: rates are the scraper's to compute. The histogram's
// buckets are 50 us times 2^k up to 26.2144 s, the layout smokeping_prober uses, so that
// dashboards made for it work. A value type: counted on the run's thread, copied for a scrape.
class RunMetrics {
public:
    static constexpr std::size_t BucketCount = 20;
    static constexpr std::int64_t FirstBucketMicroseconds = 50;
    // The causes of a failure as labelled, in the order they are written: "timeout", then the
    // failure causes (ResultJson::causeName).
    static constexpr std::size_t CauseCount = 7;

    struct Target {
        std::string host;
        std::string address;
        // The hop's TTL; 0 for a host of its own.
        int hop = 0;
        std::int64_t requests = 0;
        std::int64_t replies = 0;
        std::array<std::int64_t, CauseCount> failures{};
        // Replies whose round trip fell in each bucket (not yet cumulative); the last is above all.
        std::array<std::int64_t, BucketCount + 1> roundTrips{};
        std::int64_t roundTripMicrosecondsSum = 0;
        std::array<std::int64_t, 3> eventsStarted{};
        int outagesGoingOn = 0;
    };

    // The targets of a run, named in order; counts start at 0.
    void setTargets(const std::vector<std::string>& hosts);
    // Results of the target at index, in send order. With hop, the target is that hop of the
    // first target's path (targets up to it are added as needed), labelled with its TTL and the
    // host's name and address, which do not change when another router answers.
    void count(std::size_t index, const std::string& address, std::span<const PingResult> results,
               std::optional<int> hop = std::nullopt);
    void eventChanged(std::size_t index, EventDetector::Change::Kind change, const RunEvent& event);
    // The targets from count on are gone from the run (hops beyond a path's host): their series
    // go, and a hop that comes back counts from 0 again, as its target does.
    void dropTargetsFrom(std::size_t count);

    const std::vector<Target>& targets() const { return targets_; }
    // The text format (version 0.0.4), every family with its HELP and TYPE.
    std::string text() const;

    // The bucket a round trip of this many microseconds falls in.
    static std::size_t bucketOf(std::int64_t microseconds);
    // A bucket's upper bound in seconds as written in its le label ("0.00005", ..., "26.2144").
    static std::string bucketBound(std::size_t bucket);

private:
    std::vector<Target> targets_;
};
