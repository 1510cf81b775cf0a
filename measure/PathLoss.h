#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Which loss along a path is the path's. A router that limits its answers to expiring probes
// looks lossy at its own hop while every probe it forwards goes on: loss there that the later
// hops and the host do not share is the router's limit. Loss that the host shares starts at the
// first hop from which every hop that answers at all shares it. Pure logic on counts over
// whatever span the caller chooses (the whole run, or the latest minutes).
namespace PathLoss {

struct Count {
    std::int64_t sent = 0;
    std::int64_t lost = 0;
    double fraction() const { return sent > 0 ? static_cast<double>(lost) / static_cast<double>(sent) : 0.0; }
};

struct HopVerdict {
    // Sent to and never answered: nothing to say about its loss.
    bool noAnswer = false;
    // Loses significantly more than some hop after it or the host: its answers are limited by
    // the router, not lost on the path.
    bool limitedByRouter = false;
    // Loses what the host loses, and answers in full: the path's loss has begun at or before it.
    bool carriesPathLoss = false;
};

struct Verdict {
    std::vector<HopVerdict> hops;
    // Whether the host loses more than chance allows of a clean path.
    bool pathLossy = false;
    // When the path is lossy: the first hop (1-based) from which every hop that answers, and the
    // host, share the loss; none when the hops all answer and only the host loses (the last link,
    // or the host itself).
    std::optional<int> firstLossyHop;
};

// hops[0] is the hop of TTL 1; host counts the probes that reached for the host.
Verdict judge(std::span<const Count> hops, Count host);

// Where an outage of the host begins, from the hops' counts over its span (hops) and over the
// whole run (run): the first hop (1-based) from which every hop that ever answered and was probed
// in the span answered none of it, while the one before it answered. None when every such hop
// answered: the outage is on the last link, or the host's own.
std::optional<int> firstSilentHop(std::span<const Count> hops, std::span<const Count> run);

// Whether loss a is more than loss b by more than chance explains (a pooled two-proportion margin
// of three standard errors, and at least 3 points).
bool significantlyMore(Count a, Count b);

} // namespace PathLoss
