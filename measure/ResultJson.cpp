/*
 * Builds JSON objects by appending to a string the caller owns, which is never cleared here, so
 * several objects can follow each other in it. Result and event objects end with a line break,
 * while the figures object leaves that to its caller. Numbers and fixed names are formatted
 * directly, whereas host and address text goes through appendString, which escapes it and checks
 * its UTF-8. Values that do not exist become null instead of being left out, except hop and the
 * MTU fields, which appear only where they apply.
 */
#include "measure/ResultJson.h"

#include "measure/EventCsv.h"
#include "measure/EventText.h"
#include "measure/ResultCsv.h"
#include "measure/RoundTripStatistics.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Meant for short pieces: output beyond 255 characters is cut, so text of free length belongs in
// appendString.
template <typename... Values> void appendFormatted(std::string& text, const char* format, Values... values) {
    char buffer[256];
    const int length = std::snprintf(buffer, sizeof buffer, format, values...);
    if (length > 0) {
        // snprintf returns the length it wanted, not what it stored: for 300 wanted, only the 255
        // characters in the buffer are taken.
        text.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
    }
}

// Microseconds as milliseconds to the microsecond, or null below 0.
void appendMilliseconds(std::string& text, double microseconds) {
    // Callers pass -1.0 for a value that does not exist; 0 is a real time and is written as 0.000.
    if (microseconds < 0) {
        text += "null";
    } else {
        appendFormatted(text, "%.3f", microseconds / 1000.0);
    }
}

void appendAddress(std::string& text, const IpAddress& address) {
    if (address.isNone()) {
        text += "null";
    } else {
        ResultJson::appendString(text, address.toString());
    }
}

// Tells three cases apart: no HopField writes nothing, one without a TTL writes null, and a TTL of
// 3 writes 3.
void appendHop(std::string& text, const std::optional<ResultJson::HopField>& hop) {
    if (!hop) {
        return;
    }
    text += ",\"hop\":";
    text += hop->ttl ? std::to_string(*hop->ttl) : std::string("null");
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t utf8Length(const unsigned char* text, std::size_t size) {
    // Read before any size check, so the caller must pass at least one byte.
    const unsigned char lead = text[0];
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        // The smallest code that needs this many bytes; anything below it is an overlong form and
        // is refused at the end.
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above cannot begin a sequence.
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (size < length) {
        return 0;
    }
    // Keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For E2 82
    // AC that leaves 2, and six bits from each following byte make 0x82, then 0x20AC.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        if ((text[index] & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (text[index] & 0x3F);
    }
    // Refuses overlong forms, codes past the end of Unicode and the surrogates, none of which is
    // valid UTF-8.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

const char* ResultJson::causeName(FailureCause cause) {
    switch (cause) {
    case FailureCause::HostUnreachable:
        return "host_unreachable";
    case FailureCause::NetworkUnreachable:
        return "network_unreachable";
    case FailureCause::Prohibited:
        return "prohibited";
    case FailureCause::TtlExceeded:
        return "ttl_exceeded";
    case FailureCause::PacketTooBig:
        return "packet_too_big";
    // None has no name of its own here; appendEvent handles it before calling, since for an outage
    // it means a timeout.
    case FailureCause::None:
    case FailureCause::Other:
        break;
    }
    return "other";
}

std::optional<const char*> ResultJson::causeName(const PingResult& result) {
    // Codes from 0 up are replies. A timeout is recognised by its code before the cause is looked
    // at.
    if (result.code >= 0) {
        return std::nullopt;
    }
    if (result.code == ResultCode::TimedOut) {
        return "timeout";
    }
    return causeName(result.cause);
}

void ResultJson::appendString(std::string& text, const std::string& value) {
    text += '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    // The step varies with what was read, one byte or a whole sequence, so each branch advances
    // the index itself.
    for (std::size_t index = 0; index < value.size();) {
        const unsigned char byte = bytes[index];
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
            ++index;
        } else if (byte < 0x20 || byte == 0x7F) {
            appendFormatted(text, "\\u%04x", byte);
            ++index;
        } else if (const std::size_t length = utf8Length(bytes + index, value.size() - index); length > 0) {
            text.append(value, index, length);
            index += length;
        } else {
            // Skips one byte only, so reading resumes at the very next one: a text ending in the
            // cut sequence E2 82 gets two replacements.
            text += "\\ufffd";
            ++index;
        }
    }
    text += '"';
}

void ResultJson::appendResult(std::string& line, const ResultRow& row, const PingResult& result,
                              const std::string& host, const std::string& address,
                              std::optional<HopField> hop) {
    appendFormatted(line, "{\"type\":\"result\",\"version\":%d,\"seq\":%" PRId64 ",\"sent_utc\":", Version,
                    row.sequence);
    if (row.sentUtc) {
        line += '"' + ResultCsv::formatUtc(*row.sentUtc) + '"';
    } else {
        line += "null";
    }
    appendFormatted(line, ",\"run_ms\":%" PRId64 ",\"rtt_ms\":", row.runMilliseconds);
    // Without a round trip the marker -1.0 makes the field null.
    appendMilliseconds(line, row.rttMicroseconds ? *row.rttMicroseconds : -1.0);
    line += ",\"result\":\"";
    line += ResultCsv::kindName(row.kind);
    line += "\",\"cause\":";
    if (const auto cause = causeName(result)) {
        line += '"';
        line += *cause;
        line += '"';
    } else {
        line += "null";
    }
    line += ",\"reporter\":";
    // Only a result with the code Failed names its reporter; for any other code a default address
    // is passed instead.
    appendAddress(line, result.code == ResultCode::Failed ? result.reporterAddress : IpAddress());
    line += ",\"host\":";
    appendString(line, host);
    line += ",\"address\":";
    // An empty address becomes null only on a hop's row, where nobody answered; on the host's own
    // row it stays an empty string.
    if (hop && hop->ttl && address.empty()) {
        line += "null";
    } else {
        appendString(line, address);
    }
    appendHop(line, hop);
    line += "}\n";
}

void ResultJson::appendEvent(std::string& line, EventDetector::Change::Kind change, const RunEvent& event,
                             const std::string& host, const std::string& address,
                             std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) {
    appendFormatted(
        line, "{\"type\":\"event\",\"version\":%d,\"change\":\"%s\",\"kind\":\"%s\",\"start_utc\":", Version,
        change == EventDetector::Change::Kind::Started ? "start" : "end", EventText::kindName(event.kind));
    if (const std::string start = EventCsv::startUtc(event, runTimeZeroUtc); !start.empty()) {
        line += '"' + start + '"';
    } else {
        line += "null";
    }
    appendFormatted(line, ",\"start_run_ms\":%" PRId64 ",\"end_run_ms\":", event.startTime);
    // An event without an end time has null here.
    if (event.endTime) {
        appendFormatted(line, "%" PRId64, *event.endTime);
    } else {
        line += "null";
    }
    appendFormatted(line,
                    ",\"duration_ms\":%" PRId64 ",\"lost\":%" PRId64 ",\"worst_rtt_ms\":", event.duration(),
                    event.lost);
    appendMilliseconds(line,
                       event.worstRttMicroseconds ? static_cast<double>(*event.worstRttMicroseconds) : -1.0);
    line += ",\"cause\":";
    // Only an outage has a cause. None must be tested before causeName, which would turn it into
    // "other" instead of "timeout".
    if (event.kind != RunEvent::Kind::Outage) {
        line += "null";
    } else if (event.cause == FailureCause::None) {
        line += "\"timeout\"";
    } else {
        line += '"';
        line += causeName(event.cause);
        line += '"';
    }
    line += ",\"reporter\":";
    appendAddress(line, event.reporterAddress);
    // A path MTU change reports both the old and the new value, a black hole just the one.
    if (event.kind == RunEvent::Kind::PathMtu) {
        appendFormatted(line, ",\"old_mtu\":%d,\"mtu\":%d", event.oldMtu, event.newMtu);
    } else if (event.kind == RunEvent::Kind::BlackHole) {
        appendFormatted(line, ",\"mtu\":%d", event.newMtu);
    }
    line += event.endedByStop ? ",\"ended_by_stop\":true" : ",\"ended_by_stop\":false";
    line += ",\"host\":";
    appendString(line, host);
    line += ",\"address\":";
    appendString(line, address);
    line += "}\n";
}

void ResultJson::appendFigures(std::string& text, const RoundTripStatistics& figures, std::size_t events,
                               const std::string& host, const std::string& address,
                               std::optional<HopField> hop) {
    text += "{\"host\":";
    appendString(text, host);
    text += ",\"address\":";
    if (hop && hop->ttl && address.empty()) {
        text += "null";
    } else {
        appendString(text, address);
    }
    appendHop(text, hop);
    // Timeouts and failures both count as lost.
    const std::int64_t lost = figures.timedOut() + figures.failed();
    appendFormatted(
        text, ",\"sent\":%" PRId64 ",\"received\":%" PRId64 ",\"timed_out\":%" PRId64 ",\"failed\":%" PRId64,
        figures.sent(), figures.replies(), figures.timedOut(), figures.failed());
    text += ",\"loss\":";
    // A fraction, not a percentage: 3 lost of 200 sent gives 0.015000. With nothing sent it is 0,
    // which avoids the division by zero.
    appendFormatted(text, "%.6f",
                    figures.sent() > 0 ? static_cast<double>(lost) / static_cast<double>(figures.sent())
                                       : 0.0);
    // Without a reply all seven times are null; the standard deviation needs at least two replies,
    // so after a single one it alone is null.
    const bool replies = figures.replies() > 0;
    const std::pair<const char*, double> times[] = {
        {"min_ms", replies ? figures.minimum() : -1.0},
        {"avg_ms", replies ? figures.average() : -1.0},
        {"max_ms", replies ? figures.maximum() : -1.0},
        {"stddev_ms", figures.replies() > 1 ? figures.standardDeviation() : -1.0},
        {"p50_ms", replies ? figures.percentile(50) : -1.0},
        {"p95_ms", replies ? figures.percentile(95) : -1.0},
        {"p99_ms", replies ? figures.percentile(99) : -1.0},
    };
    for (const auto& [name, microseconds] : times) {
        text += ",\"";
        text += name;
        text += "\":";
        appendMilliseconds(text, microseconds);
    }
    appendFormatted(text, ",\"events\":%zu}", events);
}
