#pragma once

#include "measure/RunEvent.h"

#include <chrono>
#include <optional>
#include <string>

class CsvWriter;

// The columns of an exported event list, written as recordings are (RFC 4180, CR LF, a full stop
// as the decimal point): kind, start_utc, start_run_ms, end_run_ms (empty while it goes on),
// duration_ms, lost, worst_rtt_ms (empty without a reply) and cause. A list of several targets'
// events adds host and address, as a recording's rows name their target.
class EventCsv {
public:
    enum class Columns { Event, EventAndTarget };
    // The target of an event: the host as typed and the address pinged.
    struct Target {
        std::string host;
        std::string address;
    };

    static void writeHeader(CsvWriter& writer, Columns columns = Columns::Event);
    // runTimeZeroUtc: the wall clock when the run clock read 0; start_utc is empty without it.
    // target: written under Columns::EventAndTarget.
    static void writeRow(CsvWriter& writer, const RunEvent& event,
                         std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc,
                         const Target* target = nullptr);
    // The event's start on the wall clock, ISO 8601 in UTC with milliseconds; empty without a
    // time 0.
    static std::string startUtc(const RunEvent& event,
                                std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc);
};
