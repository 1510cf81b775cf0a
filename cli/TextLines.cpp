/*
 * Writes the run for human readers by appending plain text to text_. Numbers go through a small
 * printf-style helper, and round trips, in single results as in the summary, through one method,
 * so the chosen display holds for both. Path MTU wording is likewise shared between the line told
 * during the run and the summary. The wording of events and failures comes from EventText.
 */
#include "cli/TextLines.h"

#include "measure/EventText.h"
#include "measure/PingRun.h"
#include "measure/ResultCsv.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

template <typename... Values> void appendFormatted(std::string& text, const char* format, Values... values) {
    char buffer[256];
    const int length = std::snprintf(buffer, sizeof buffer, format, values...);
    // snprintf returns the length the whole text would have had, which can exceed the buffer. The
    // copy is therefore capped at 255 characters, leaving out the terminating zero, and a negative
    // return, an error, adds nothing.
    if (length > 0) {
        text.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
    }
}

} // namespace

// Takes microseconds and writes milliseconds without the unit: 20193 gives "20.193" with fractions
// and "20" without. std::round comes first because %.0f alone would normally round a tie to the
// even number: 2500 gives "3", not "2".
void TextLines::roundTrip(double microseconds) {
    if (display_ == RoundTripDisplay::Fractions) {
        appendFormatted(text_, "%.3f", microseconds / 1000.0);
    } else {
        appendFormatted(text_, "%.0f", std::round(microseconds / 1000.0));
    }
}

void TextLines::targetPinging(const TargetRun& target) {
    text_ += "PING " + target.host() + " (" + target.address().toString() + "): ";
    appendFormatted(text_, "%d bytes every %d ms", payloadSize_, interval_);
    // Only a run that traces the path has a hop interval; without one the line ends after the
    // host's own interval.
    if (hopInterval_) {
        appendFormatted(text_, ", each hop of its path every %d ms", *hopInterval_);
    }
    text_ += '\n';
}

void TextLines::result(const ResultSource& source, std::int64_t sequence, const PingResult& result,
                       std::optional<std::chrono::system_clock::time_point> /*runTimeZeroUtc*/) {
    if (nameHosts_) {
        text_ += source.host;
        text_ += ": ";
    }
    if (source.hop) {
        appendFormatted(text_, "hop=%d ", *source.hop);
    }
    appendFormatted(text_, "seq=%" PRId64 " ", sequence);
    // A hop's answer is a router's time exceeded (or the host's reply): it says who answered.
    if (source.hop && result.code >= 0 && !source.address.empty()) {
        text_ += source.address;
        text_ += ' ';
    }
    // A code of zero or more is a reply and holds whole milliseconds. It stands in when no
    // microsecond figure exists: a code of 20 with a negative rttMicroseconds becomes 20000
    // microseconds and shows as 20 ms.
    if (result.code >= 0) {
        text_ += "time=";
        roundTrip(result.rttMicroseconds >= 0 ? result.rttMicroseconds : result.code * 1000.0);
        text_ += " ms\n";
    } else if (result.code == ResultCode::TimedOut) {
        text_ += "timed out\n";
    } else {
        // Every other negative code gets its wording from EventText, which is given the whole
        // result and not just the code.
        text_ += EventText::resultText(result);
        text_ += '\n';
    }
}

void TextLines::event(const EventReport& report) {
    // Any change other than Started is told as the event's end.
    text_ += report.change == EventDetector::Change::Kind::Started
                 ? EventText::startMessage(report.host, report.event)
                 : EventText::endMessage(report.host, report.event);
    text_ += '\n';
}

namespace {
// "path MTU 1400, reported by 192.0.2.1"; "path MTU 1400, a black hole above it".
std::string pathMtuText(const PathMtuTracker& pathMtu) {
    std::string text = "path MTU " + std::to_string(pathMtu.mtu().value_or(0));
    // A black hole takes precedence: when one was found, a reporter's address is not mentioned
    // even if it is known.
    if (pathMtu.blackHole()) {
        text += ", a black hole above it";
    } else if (!pathMtu.reporterAddress().isNone()) {
        text += ", reported by " + pathMtu.reporterAddress().toString();
    }
    return text;
}
} // namespace

// The host is always named here, whatever nameHosts_ says.
void TextLines::pathMtuFound(const TargetRun& target) {
    text_ += target.host() + ": " + pathMtuText(target.pathMtu()) + '\n';
}

// Goes through the targets in the run's order, hosts and hops alike. Each gets a heading, its
// counts, the round trips if there was a reply and the path MTU if it was measured; a hop's part
// stops there, and a host's goes on to its events.
void TextLines::summary(const PingRun& run) {
    for (std::size_t index = 0; index < run.targetCount(); ++index) {
        const TargetRun& target = run.target(index);
        // A hop probed no more before the end (the host's name never resolved) has nothing to say.
        if (target.hopTtl() && target.statistics().sentCount == 0) {
            continue;
        }
        const RoundTripStatistics& figures = target.statistics().roundTrips;
        if (const std::optional<int> hop = target.hopTtl()) {
            // "--- hop 3 (198.18.3.2) ---": the router that answered it last.
            appendFormatted(text_, "--- hop %d", *hop);
            if (const IpAddress answered = target.hopAddress(); !answered.isNone()) {
                text_ += " (" + answered.toString() + ")";
            } else {
                text_ += " (no answer)";
            }
        } else {
            text_ += "--- " + target.host();
            if (!target.address().isNone()) {
                text_ += " (" + target.address().toString() + ")";
            }
        }
        text_ += " ---\n";
        // Loss counts timeouts and failures together, as a share of everything sent: 8 sent with 1
        // timed out and 1 failed gives 25.0%. With nothing sent, 0.0 is given in place of a
        // division by zero.
        const std::int64_t lost = figures.timedOut() + figures.failed();
        appendFormatted(text_,
                        "%" PRId64 " sent, %" PRId64 " received, %.1f%% loss (%" PRId64 " timed out, %" PRId64
                        " failed)\n",
                        figures.sent(), figures.replies(),
                        figures.sent() > 0
                            ? 100.0 * static_cast<double>(lost) / static_cast<double>(figures.sent())
                            : 0.0,
                        figures.timedOut(), figures.failed());
        // Without a reply there are no round trips to sum up, so both rtt lines are left out.
        if (figures.replies() > 0) {
            text_ += "rtt min/avg/max/stddev = ";
            roundTrip(figures.minimum());
            text_ += '/';
            roundTrip(figures.average());
            text_ += '/';
            roundTrip(figures.maximum());
            text_ += '/';
            // One reply has no spread to speak of, so a dash keeps the fourth place filled.
            if (figures.replies() > 1) {
                roundTrip(figures.standardDeviation());
            } else {
                text_ += '-';
            }
            text_ += " ms\nrtt p50/p95/p99 = ";
            roundTrip(figures.percentile(50));
            text_ += '/';
            roundTrip(figures.percentile(95));
            text_ += '/';
            roundTrip(figures.percentile(99));
            text_ += " ms\n";
        }
        // Asking for a value first keeps pathMtuText from printing its fallback of 0 for a path
        // that was not measured.
        if (target.pathMtu().mtu()) {
            text_ += pathMtuText(target.pathMtu()) + '\n';
        }
        // Only the host's results raise events.
        if (target.hopTtl()) {
            continue;
        }
        const auto& events = target.events().events();
        // The ending follows the count: "0 events", "1 event:", "2 events:". The colon appears
        // only when a list follows.
        appendFormatted(text_, "%zu event%s%s\n", events.size(), events.size() == 1 ? "" : "s",
                        events.empty() ? "" : ":");
        const auto zero = run.runTimeZeroUtc();
        for (const RunEvent& event : events) {
            text_ += "  ";
            text_ += EventText::kindName(event.kind);
            // startTime counts milliseconds from the run's time zero, so a UTC time can be given
            // only when that zero is known. The offset within the run is printed either way: a
            // startTime of 1500 shows as "run 1.500 s".
            if (zero) {
                text_ += " at " + ResultCsv::formatUtc(std::chrono::floor<std::chrono::milliseconds>(
                                      *zero + std::chrono::milliseconds(event.startTime)));
            }
            appendFormatted(text_, " (run %.3f s) for ", static_cast<double>(event.startTime) / 1000.0);
            text_ += EventText::durationText(event.duration());
            appendFormatted(text_, ", %" PRId64 " lost, ", event.lost);
            text_ += EventText::causeText(event);
            // An event still open, or closed only because the run stopped, has no real end, so its
            // duration is marked as reaching just to the end of the run.
            if (event.ongoing() || event.endedByStop) {
                text_ += ", until the end of the run";
            }
            text_ += '\n';
        }
    }
}
