#pragma once

#include "engine/PingResult.h"
#include "measure/RunEvent.h"

#include <cstdint>
#include <string>

// The words for a run's events, shared by the event list, the desktop notifications, the command
// run on events and the chart's cursor.
class EventText {
public:
    // "outage", "slow", "lossy", "mtu", "black-hole", "route-change".
    static const char* kindName(RunEvent::Kind kind);
    // "timed out", "host unreachable", "TTL exceeded", ... ("failed" for any other error).
    static const char* causeName(FailureCause cause);
    // An outage's cause with whoever reported it ("host unreachable from 192.0.2.1") and where on
    // a traced path it begins (", loss from hop 3, 198.51.100.1"); heavy loss's where, if known; for the
    // other kinds what made them one ("slow replies", "heavy loss", "path MTU 1500 -> 1400,
    // reported by 192.0.2.1"); a route change's hop with its old and new address ("hop 2 from
    // 198.18.2.2 to 198.18.9.2"), or the path's old and new length ("path from 4 to 5 hops").
    static std::string causeText(const RunEvent& event);
    // An unanswered request: "timeout", or its failure's cause and reporter.
    static std::string resultText(const PingResult& result);
    // Milliseconds as seconds with one decimal ("12.4 s"), or minutes and seconds past a minute
    // ("3 min 12 s"), hours and minutes past an hour.
    static std::string durationText(std::int64_t milliseconds);
    // What the desktop says when an event starts or ends, naming the host.
    static std::string startMessage(const std::string& host, const RunEvent& event);
    static std::string endMessage(const std::string& host, const RunEvent& event);
};
