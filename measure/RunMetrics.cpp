/*
 * Keeps one set of counters per target and writes them out as Prometheus text. Results and event
 * changes are added to the target at their index, so setTargets has to come before either; hop
 * targets are then appended as their results arrive and cut off again from the end. Round trips
 * are stored per bucket and only summed up into cumulative counts when the text is written.
 * Failure causes and event kinds are array slots, and the same small index functions and label
 * tables serve both counting and writing.
 */
#include "measure/RunMetrics.h"

#include "measure/ResultJson.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Entry i labels slot i + 1 of a target's failures, slot 0 being the time-outs. The size follows
// CauseCount, so a new cause needs both changed; an entry left out would be filled with a zero
// value without an error.
constexpr FailureCause LabelledCauses[RunMetrics::CauseCount - 1] = {
    FailureCause::HostUnreachable, FailureCause::NetworkUnreachable, FailureCause::Prohibited,
    FailureCause::TtlExceeded,     FailureCause::PacketTooBig,       FailureCause::Other,
};

std::size_t causeIndex(const PingResult& result) {
    if (result.code == ResultCode::TimedOut) {
        return 0;
    }
    for (std::size_t index = 0; index < std::size(LabelledCauses); ++index) {
        if (LabelledCauses[index] == result.cause) {
            return index + 1;
        }
    }
    // A failure whose cause is not in the table, None included, shares the last slot with Other,
    // so the failure slots always add up to the requests without a reply.
    return RunMetrics::CauseCount - 1;
}

const char* causeLabel(std::size_t index) {
    return index == 0 ? "timeout" : ResultJson::causeName(LabelledCauses[index - 1]);
}

// Whatever is neither an outage nor slow lands in slot 2, so eventChanged has to turn away the
// path's kinds before asking. The order is that of KindLabels.
std::size_t kindIndex(RunEvent::Kind kind) {
    return kind == RunEvent::Kind::Outage ? 0 : kind == RunEvent::Kind::Slow ? 1 : 2;
}

constexpr const char* KindLabels[3] = {"outage", "slow", "lossy"};

// A label value: backslash, double quote and line feed escaped, as the text format asks.
void appendLabelValue(std::string& text, const std::string& value) {
    for (const char character : value) {
        if (character == '\\' || character == '"') {
            text += '\\';
            text += character;
        } else if (character == '\n') {
            text += "\\n";
        } else {
            text += character;
        }
    }
}

void appendNumber(std::string& text, std::int64_t value) {
    // Room for the longest 64-bit value, 20 characters with its sign, and the terminator.
    char buffer[24];
    const int length = std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
    text.append(buffer, static_cast<std::size_t>(length));
}

} // namespace

// Bounds are inclusive, as le asks: 50 falls in bucket 0, 51 and 100 in bucket 1, 101 in bucket 2.
// Anything above the last bound, 26214400, gets BucketCount, the extra slot.
std::size_t RunMetrics::bucketOf(std::int64_t microseconds) {
    std::size_t bucket = 0;
    std::int64_t bound = FirstBucketMicroseconds;
    while (bucket < BucketCount && microseconds > bound) {
        ++bucket;
        bound *= 2;
    }
    return bucket;
}

// Built from whole numbers, so the label is exact: bucket 0 is 50 us, "0.000050", cut to
// "0.00005". Only meant for buckets below BucketCount; the one after them is written as +Inf.
std::string RunMetrics::bucketBound(std::size_t bucket) {
    const std::int64_t microseconds = FirstBucketMicroseconds << bucket;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId64 ".%06" PRId64, microseconds / 1000000,
                  microseconds % 1000000);
    std::string text = buffer;
    // Stops at the decimal point at the latest, so zeros of the whole seconds are never cut.
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

void RunMetrics::setTargets(const std::vector<std::string>& hosts) {
    // Replaces every target, hops included, so all counts and addresses of an earlier run are
    // gone.
    targets_.assign(hosts.size(), Target{});
    for (std::size_t index = 0; index < hosts.size(); ++index) {
        targets_[index].host = hosts[index];
    }
}

void RunMetrics::count(std::size_t index, const std::string& address, std::span<const PingResult> results,
                       std::optional<int> hop) {
    if (hop && !targets_.empty()) {
        if (index >= targets_.size()) {
            // Indexes skipped over get blank targets, which stay out of the text while they have
            // no address. Growing may move the elements, so references are taken only afterwards.
            targets_.resize(index + 1);
        }
        Target& hopTarget = targets_[index];
        hopTarget.host = targets_.front().host;
        hopTarget.hop = *hop;
        // The first target may not have its address yet; the copy is then tried again with each
        // later call, and the hop stays hidden until it succeeds.
        if (hopTarget.address.empty()) {
            hopTarget.address = targets_.front().address;
        }
    }
    // Without a hop the index must be one setTargets made; at throws otherwise.
    Target& target = targets_.at(index);
    // The first address that is not empty stays for good, since it is part of the series' labels.
    // A hop ignores the address passed in.
    if (target.address.empty() && !hop) {
        target.address = address;
    }
    for (const PingResult& result : results) {
        ++target.requests;
        if (result.code >= 0) {
            // Widened before multiplying, as whole milliseconds times 1000 can exceed 32 bits; a
            // code of 12 without microseconds counts as 12000.
            const std::int64_t microseconds =
                result.rttMicroseconds >= 0 ? result.rttMicroseconds : std::int64_t{result.code} * 1000;
            ++target.replies;
            ++target.roundTrips[bucketOf(microseconds)];
            target.roundTripMicrosecondsSum += microseconds;
        } else {
            ++target.failures[causeIndex(result)];
        }
    }
}

void RunMetrics::dropTargetsFrom(std::size_t count) {
    // Only ever shrinks: resizing upwards would add targets without a name.
    if (count < targets_.size()) {
        targets_.resize(count);
    }
}

void RunMetrics::eventChanged(std::size_t index, EventDetector::Change::Kind change, const RunEvent& event) {
    // The path's MTU and route are no events of the host's answers: the feed counts those alone.
    if (event.kind == RunEvent::Kind::PathMtu || event.kind == RunEvent::Kind::BlackHole ||
        event.kind == RunEvent::Kind::RouteChange) {
        return;
    }
    Target& target = targets_.at(index);
    if (change == EventDetector::Change::Kind::Started) {
        ++target.eventsStarted[kindIndex(event.kind)];
        if (event.kind == RunEvent::Kind::Outage) {
            // Counted rather than flagged, so that one outage ending does not hide another still
            // open. The text shows just 0 or 1.
            ++target.outagesGoingOn;
        }
    } else if (event.kind == RunEvent::Kind::Outage && target.outagesGoingOn > 0) {
        // The check above keeps an end whose start was not counted here, as after the target was
        // reset, from taking the number below 0.
        --target.outagesGoingOn;
    }
}

std::string RunMetrics::text() const {
    // A target is shown once its address is known, so that its series never change their labels.
    std::vector<const Target*> shown;
    // Pointers into targets_ hold for the whole call, as nothing here changes the vector.
    for (const Target& target : targets_) {
        if (!target.address.empty()) {
            shown.push_back(&target);
        }
    }
    std::string text;
    text.reserve(512 + shown.size() * 4096);
    // Writes the labels without their braces, so that a caller can add its own, such as cause or
    // le, before closing them.
    const auto labels = [&text](const Target& target) {
        text += "host=\"";
        appendLabelValue(text, target.host);
        text += "\",address=\"";
        appendLabelValue(text, target.address);
        text += '"';
        if (target.hop > 0) {
            text += ",hop=\"";
            appendNumber(text, target.hop);
            text += '"';
        }
    };
    // One family whole: its HELP and TYPE once, then a line per shown target, as the format wants
    // a family's lines kept together. value picks the number from the target.
    const auto simple = [&](const char* name, const char* help, const char* type, auto value) {
        text += "# HELP ";
        text += name;
        text += ' ';
        text += help;
        text += "\n# TYPE ";
        text += name;
        text += ' ';
        text += type;
        text += '\n';
        for (const Target* shownTarget : shown) {
            const Target& target = *shownTarget;
            text += name;
            text += '{';
            labels(target);
            text += "} ";
            appendNumber(text, value(target));
            text += '\n';
        }
    };
    simple("vardelo_requests_total", "Echo requests counted: answered, timed out or failed.", "counter",
           [](const Target& target) { return target.requests; });
    simple("vardelo_replies_total", "Echo replies.", "counter",
           [](const Target& target) { return target.replies; });

    text += "# HELP vardelo_failures_total Requests without a reply, by cause.\n"
            "# TYPE vardelo_failures_total counter\n";
    for (const Target* shownTarget : shown) {
        const Target& target = *shownTarget;
        // Causes with a count of 0 are written too, so each series exists before its first
        // failure.
        for (std::size_t cause = 0; cause < CauseCount; ++cause) {
            text += "vardelo_failures_total{";
            labels(target);
            text += ",cause=\"";
            text += causeLabel(cause);
            text += "\"} ";
            appendNumber(text, target.failures[cause]);
            text += '\n';
        }
    }

    text += "# HELP vardelo_rtt_seconds Round-trip times of the replies.\n"
            "# TYPE vardelo_rtt_seconds histogram\n";
    for (const Target* shownTarget : shown) {
        const Target& target = *shownTarget;
        // Each le bucket includes those below it: 3 replies in the first and 2 in the second are
        // written as 3 and 5. The +Inf line therefore equals the replies written as the count
        // below.
        std::int64_t cumulative = 0;
        for (std::size_t bucket = 0; bucket <= BucketCount; ++bucket) {
            cumulative += target.roundTrips[bucket];
            text += "vardelo_rtt_seconds_bucket{";
            labels(target);
            text += ",le=\"";
            text += bucket < BucketCount ? bucketBound(bucket) : std::string("+Inf");
            text += "\"} ";
            appendNumber(text, cumulative);
            text += '\n';
        }
        text += "vardelo_rtt_seconds_sum{";
        labels(target);
        char sum[40];
        // Split into whole seconds and six digits of microseconds, so a long run's sum loses no
        // precision: 1234567 becomes 1.234567. The text also closes the label braces.
        std::snprintf(sum, sizeof sum, "} %" PRId64 ".%06" PRId64 "\n",
                      target.roundTripMicrosecondsSum / 1000000, target.roundTripMicrosecondsSum % 1000000);
        text += sum;
        text += "vardelo_rtt_seconds_count{";
        labels(target);
        text += "} ";
        appendNumber(text, target.replies);
        text += '\n';
    }

    text += "# HELP vardelo_events_total Events that started, by kind.\n"
            "# TYPE vardelo_events_total counter\n";
    for (const Target* shownTarget : shown) {
        const Target& target = *shownTarget;
        for (std::size_t kind = 0; kind < 3; ++kind) {
            text += "vardelo_events_total{";
            labels(target);
            text += ",kind=\"";
            text += KindLabels[kind];
            text += "\"} ";
            appendNumber(text, target.eventsStarted[kind]);
            text += '\n';
        }
    }
    simple("vardelo_outage", "1 while the host is in an outage, else 0.", "gauge",
           [](const Target& target) { return std::int64_t{target.outagesGoingOn > 0 ? 1 : 0}; });
    return text;
}
