#pragma once

#include "engine/FailureCause.h"
#include "engine/PingResult.h"
#include "measure/EventDetector.h"
#include "measure/ResultRow.h"
#include "measure/RunEvent.h"

#include <chrono>
#include <optional>
#include <string>

class RoundTripStatistics;

// A run as JSON lines, one object a line (RFC 8259, UTF-8), each with "type" and the schema's
// "version". The result objects carry the recording's columns under the same names (seq,
// sent_utc, run_ms, rtt_ms, result, host, address) and what the recording leaves out (cause,
// reporter); the event objects carry an event list export's columns.
class ResultJson {
public:
    // Raised when a field changes its meaning or goes; a new field leaves it as it is.
    static constexpr int Version = 1;

    // The machine name of a failure's cause, shared with the metrics' cause label: "timeout" for a
    // request that timed out, "host_unreachable", "network_unreachable", "prohibited",
    // "ttl_exceeded", "packet_too_big", "other".
    static const char* causeName(FailureCause cause);
    // A result's cause: none for a reply, "timeout", or its failure's.
    static std::optional<const char*> causeName(const PingResult& result);

    // The hop field of a traced run's objects: null on the host's own, the hop's TTL on a hop's.
    // A plain run's objects have none.
    struct HopField {
        std::optional<int> ttl;
    };

    // {"type":"result",...}, and the line end. A hop's row is the recording's: its answer, and as
    // address whoever answered (null when nobody did).
    static void appendResult(std::string& line, const ResultRow& row, const PingResult& result,
                             const std::string& host, const std::string& address,
                             std::optional<HopField> hop = std::nullopt);
    // {"type":"event","change":"start"|"end",...}, and the line end.
    static void appendEvent(std::string& line, EventDetector::Change::Kind change, const RunEvent& event,
                            const std::string& host, const std::string& address,
                            std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc);
    // One target's figures as a JSON object, without a line end.
    static void appendFigures(std::string& text, const RoundTripStatistics& figures, std::size_t events,
                              const std::string& host, const std::string& address,
                              std::optional<HopField> hop = std::nullopt);
    // A JSON string: quoted, escaped, and any byte that is not UTF-8 replaced with U+FFFD.
    static void appendString(std::string& text, const std::string& value);
};
