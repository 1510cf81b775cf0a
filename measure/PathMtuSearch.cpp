#include "measure/PathMtuSearch.h"

#include <algorithm>

PathMtuSearch::PathMtuSearch(IpAddress::Family family, int largest, std::optional<int> expected)
    : expected_(expected) {
    const bool v6 = family == IpAddress::Family::V6;
    minimum_ = v6 ? MinimumV6 : MinimumV4;
    small_ = v6 ? MinimumV6 : SmallV4;
    largest_ = std::max(largest, minimum_);
    failed_ = largest_ + 1;
}

std::optional<int> PathMtuSearch::nextSize() const {
    if (unreachable_ || probes_ >= MaximumProbes) {
        return std::nullopt;
    }
    if (probes_ == 0) {
        return largest_;
    }
    if (retry_) {
        return retry_;
    }
    const int below = passed_.value_or(minimum_ - 1);
    if (failed_ - below <= 1) {
        return std::nullopt;
    }
    if (hint_ && *hint_ > below && *hint_ < failed_) {
        return hint_;
    }
    if (expected_ && *expected_ > below && *expected_ < failed_) {
        return expected_;
    }
    if (expected_ && passed_ == expected_ && *expected_ + 1 < failed_) {
        return *expected_ + 1;
    }
    // A size that vanished tells nothing of the MTU until a small probe shows the host answers
    // at all: probe the small size before bisecting below a silence.
    if (failedSilently_ && !passed_ && small_ < failed_) {
        return small_;
    }
    return below + (failed_ - below) / 2;
}

void PathMtuSearch::record(int size, const Outcome& outcome) {
    ++probes_;
    using Kind = Outcome::Kind;
    if (outcome.kind != Kind::Vanished) {
        retry_.reset();
        vanished_ = 0;
    }
    switch (outcome.kind) {
    case Kind::Answered:
        passed_ = std::max(passed_.value_or(size), size);
        break;
    case Kind::TooBig:
    case Kind::RefusedLocally:
        if (size <= failed_) {
            failed_ = size;
            failedSilently_ = false;
            failedReporter_ = outcome.kind == Kind::TooBig ? outcome.reporterAddress : IpAddress{};
        }
        hint_.reset();
        // The router's word for its link: nothing above its MTU crosses it, so the MTU is the
        // next size to try and one byte more needs no probe of its own.
        if (outcome.kind == Kind::TooBig && outcome.mtu > 0 &&
            outcome.mtu < static_cast<std::uint32_t>(size)) {
            const int named = std::max(static_cast<int>(outcome.mtu), minimum_);
            if (named >= passed_.value_or(minimum_ - 1) && named + 1 < failed_) {
                failed_ = named + 1;
            }
            hint_ = named;
        }
        break;
    case Kind::Vanished:
        if (retry_ != size) {
            retry_ = size;
            vanished_ = 0;
        }
        if (++vanished_ < VanishedTries) {
            break;
        }
        retry_.reset();
        vanished_ = 0;
        if (size < failed_) {
            failed_ = size;
            failedSilently_ = true;
            failedReporter_ = IpAddress{};
        }
        // Silent at the small size with nothing answered below: the host does not answer now.
        if (size <= small_ && !passed_) {
            unreachable_ = true;
        }
        break;
    case Kind::Unreachable:
        unreachable_ = true;
        break;
    }
}

PathMtuSearch::Measurement PathMtuSearch::measurement() const {
    Measurement measurement;
    if (unreachable_ || !passed_) {
        return measurement;
    }
    measurement.mtu = passed_;
    if (failed_ <= largest_) {
        measurement.reporterAddress = failedReporter_;
        measurement.blackHole = failedSilently_;
    }
    return measurement;
}
