#include "measure/PathMtuWatch.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// Where the machine does not tell its interface's MTU: the common one.
constexpr int EthernetMtu = 1500;

PathMtuSearch::Outcome outcomeOf(const PingResult& result) {
    using Kind = PathMtuSearch::Outcome::Kind;
    switch (result.answer) {
    case AnswerKind::Reply:
        return {Kind::Answered, 0, {}};
    case AnswerKind::PacketTooBig:
        return {Kind::TooBig, result.mtu, result.reporterAddress};
    case AnswerKind::TimedOut:
        return {Kind::Vanished, 0, {}};
    case AnswerKind::Failed:
        // EMSGSIZE at the send: larger than the interface, told by no router.
        if (result.cause == FailureCause::PacketTooBig && result.reporterAddress.isNone()) {
            return {Kind::RefusedLocally, 0, {}};
        }
        break;
    case AnswerKind::None:
    case AnswerKind::TimeExceeded:
    case AnswerKind::Refused:
        break;
    }
    return {Kind::Unreachable, 0, result.reporterAddress};
}

} // namespace

PathMtuWatch::PathMtuWatch(const PathMtuProbeFactory& makeProbe, const ProbeOptions& options,
                           const IpAddress& destination, std::chrono::milliseconds period)
    : probe_(makeProbe(options)) {
    if (!probe_) {
        return;
    }
    try {
        worker_ = std::thread(&PathMtuWatch::run, this, destination, period);
    } catch (const std::system_error&) {
        // No thread: nothing is measured, and the MTU stays unknown.
    }
}

PathMtuWatch::~PathMtuWatch() {
    {
        const std::lock_guard lock(lock_);
        stopRequested_ = true;
    }
    stopped_.notify_all();
    if (probe_) {
        probe_->wake();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
}

std::vector<PathMtuWatch::Report> PathMtuWatch::take() {
    const std::lock_guard lock(lock_);
    return std::exchange(reports_, {});
}

std::int64_t PathMtuWatch::probesSent() const {
    const std::lock_guard lock(lock_);
    return probesSent_;
}

void PathMtuWatch::run(IpAddress destination, std::chrono::milliseconds period) {
    const SocketAccess access = probe_->open(destination);
    if (access == SocketAccess::Denied || access == SocketAccess::Failed) {
        return;
    }
    auto next = std::chrono::steady_clock::now();
    std::optional<int> expected;
    for (;;) {
        // The interface may change its MTU between measurements; the probes follow it.
        PathMtuSearch search(destination.family(), probe_->interfaceMtu().value_or(EthernetMtu), expected);
        while (const std::optional<int> size = search.nextSize()) {
            const std::optional<PingResult> result = probe_->probe(*size, ProbeTimeout);
            if (!result) {
                return; // woken: the watch ends
            }
            search.record(*size, outcomeOf(*result));
            const std::lock_guard lock(lock_);
            ++probesSent_;
        }
        next += period;
        const PathMtuSearch::Measurement measurement = search.measurement();
        if (measurement.mtu) {
            expected = measurement.mtu;
        }
        std::unique_lock lock(lock_);
        reports_.push_back({measurement, std::chrono::system_clock::now(), search.probesSent()});
        if (stopped_.wait_until(lock, next, [this] { return stopRequested_; })) {
            return;
        }
        // A measurement that took longer than the period starts the next one at once, not a
        // burst of them to catch up.
        next = std::max(next, std::chrono::steady_clock::now());
    }
}
