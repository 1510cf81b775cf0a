/*
 * Builds the JSON form of a run's output by appending to text_, which this code only ever extends.
 * Single results and events are formatted wholly by ResultJson, while the path MTU object and the
 * frame of the summary are put together here by hand. Both of those carry ResultJson::Version.
 * Single results and the summary's figures take their hop field from the same helper, so the two
 * agree on whether the field is there.
 */
#include "cli/JsonLines.h"

#include "measure/PingRun.h"
#include "measure/ResultJson.h"

// Two levels of optional: an empty outer one leaves the field out, while a HopField holding no TTL
// keeps it for the host itself. With Hops::Traced, a TTL of 3 gives HopField{3}.
std::optional<ResultJson::HopField> JsonLines::hopField(std::optional<int> ttl) const {
    if (hops_ == Hops::Absent) {
        return std::nullopt;
    }
    return ResultJson::HopField{ttl};
}

void JsonLines::result(const ResultSource& source, std::int64_t sequence, const PingResult& result,
                       std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) {
    ResultJson::appendResult(text_, ResultRow::from(sequence, result, runTimeZeroUtc), result, source.host,
                             source.address, hopField(source.hop));
}

void JsonLines::event(const EventReport& report) {
    // An event without an address passes an empty string instead of the text of a none address.
    ResultJson::appendEvent(text_, report.change, report.event, report.host,
                            report.address.isNone() ? std::string() : report.address.toString(),
                            report.runTimeZeroUtc);
}

void JsonLines::pathMtuFound(const TargetRun& target) {
    const PathMtuTracker& pathMtu = target.pathMtu();
    // The keys and braces are literal here, but host, address and reporter go through
    // appendString, which has to supply their quotes as none are written around them. An MTU not
    // measured yet would come out as 0.
    text_ += "{\"type\":\"path_mtu\",\"version\":" + std::to_string(ResultJson::Version) +
             ",\"mtu\":" + std::to_string(pathMtu.mtu().value_or(0)) +
             ",\"black_hole\":" + (pathMtu.blackHole() ? "true" : "false") + ",\"reporter\":";
    if (pathMtu.reporterAddress().isNone()) {
        text_ += "null";
    } else {
        ResultJson::appendString(text_, pathMtu.reporterAddress().toString());
    }
    text_ += ",\"host\":";
    ResultJson::appendString(text_, target.host());
    text_ += ",\"address\":";
    ResultJson::appendString(text_, target.addressText());
    text_ += "}\n";
}

void JsonLines::summary(const PingRun& run) {
    text_ += "{\"type\":\"summary\",\"version\":" + std::to_string(ResultJson::Version) + ",\"targets\":[";
    for (std::size_t index = 0; index < run.targetCount(); ++index) {
        const TargetRun& target = run.target(index);
        // A hop probed no more before the end (the host's name never resolved) has nothing to say.
        if (target.hopTtl() && target.statistics().sentCount == 0) {
            continue;
        }
        if (index > 0) {
            text_ += ',';
        }
        // A hop's address: the router that answered it last, or the host where it answered.
        std::string address = target.addressText();
        if (target.hopTtl()) {
            // For a hop, addressText() is replaced by whoever answered; a hop that nobody answered
            // gets an empty address.
            const IpAddress answered = target.hopAddress();
            address = answered.isNone() ? std::string() : answered.toString();
        }
        ResultJson::appendFigures(text_, target.statistics().roundTrips, target.events().events().size(),
                                  target.host(), address, hopField(target.hopTtl()));
        // The path MTU as the watch knew it last, before the object's end.
        if (const std::optional<int> mtu = target.pathMtu().mtu()) {
            // appendFigures has already closed its object, so its last character, which must be
            // the closing brace, is taken off, the two fields are added and the brace is put back.
            // Anything appended between the two calls would break this.
            text_.pop_back();
            text_ += ",\"path_mtu\":" + std::to_string(*mtu) +
                     ",\"black_hole\":" + (target.pathMtu().blackHole() ? "true" : "false") + "}";
        }
    }
    text_ += "]}\n";
}
