#include "measure/PathLoss.h"

#include <algorithm>
#include <cmath>

namespace PathLoss {
namespace {

constexpr double MinimumMargin = 0.03;
constexpr double StandardErrors = 3.0;

bool lossy(Count count) {
    // Against a clean path of as many probes: one stray loss in a hundred is not loss.
    if (count.sent == 0 || count.lost == 0) {
        return false;
    }
    const double p = count.fraction();
    const double error = std::sqrt(p * (1.0 - p) / static_cast<double>(count.sent));
    return p > std::max(0.01, StandardErrors * error);
}

} // namespace

bool significantlyMore(Count a, Count b) {
    if (a.sent == 0 || b.sent == 0) {
        return false;
    }
    const double pooled = static_cast<double>(a.lost + b.lost) / static_cast<double>(a.sent + b.sent);
    const double error = std::sqrt(pooled * (1.0 - pooled) *
                                   (1.0 / static_cast<double>(a.sent) + 1.0 / static_cast<double>(b.sent)));
    return a.fraction() - b.fraction() > std::max(MinimumMargin, StandardErrors * error);
}

Verdict judge(std::span<const Count> hops, Count host) {
    Verdict verdict;
    verdict.hops.resize(hops.size());
    verdict.pathLossy = lossy(host);
    for (std::size_t index = 0; index < hops.size(); ++index) {
        verdict.hops[index].noAnswer = hops[index].sent > 0 && hops[index].lost == hops[index].sent;
    }

    // From the host back: the least loss seen after each hop, among the hops that answer.
    Count leastAfter = host;
    for (std::size_t index = hops.size(); index-- > 0;) {
        if (verdict.hops[index].noAnswer || hops[index].sent == 0) {
            continue;
        }
        verdict.hops[index].limitedByRouter = significantlyMore(hops[index], leastAfter);
        if (hops[index].fraction() < leastAfter.fraction()) {
            leastAfter = hops[index];
        }
    }

    if (!verdict.pathLossy) {
        return verdict;
    }
    // The longest run of answering hops before the host that all share its loss. A hop whose
    // router limits its answers says nothing of where the loss begins: it neither starts nor
    // breaks the run, and the loss is told from the next hop that answers in full.
    for (std::size_t index = hops.size(); index-- > 0;) {
        if (verdict.hops[index].noAnswer || hops[index].sent == 0 || verdict.hops[index].limitedByRouter) {
            continue;
        }
        if (significantlyMore(host, hops[index]) || !lossy(hops[index])) {
            break;
        }
        verdict.hops[index].carriesPathLoss = true;
        verdict.firstLossyHop = static_cast<int>(index) + 1;
    }
    return verdict;
}

std::optional<int> firstSilentHop(std::span<const Count> hops, std::span<const Count> run) {
    std::optional<int> first;
    // From the host back, over the hops that tell anything: a router that never answers, or a
    // hop not probed in the span, neither starts nor breaks the silence.
    for (std::size_t index = hops.size(); index-- > 0;) {
        if (hops[index].sent == 0 || index >= run.size() || run[index].lost >= run[index].sent) {
            continue;
        }
        if (hops[index].lost < hops[index].sent) {
            break;
        }
        first = static_cast<int>(index) + 1;
    }
    return first;
}

} // namespace PathLoss
