#pragma once

#include "measure/RunEvent.h"

#include <chrono>
#include <optional>
#include <string>

class CsvWriter;

// The columns of an exported event list, written as recordings are (RFC 4180, CR LF, a full stop
// as the decimal point): kind, start_utc, start_run_ms, end_run_ms (empty while it goes on),
// duration_ms, lost, worst_rtt_ms (empty without a reply) and cause.
class EventCsv {
public:
    static void writeHeader(CsvWriter& writer);
    // runTimeZeroUtc: the wall clock when the run clock read 0; start_utc is empty without it.
    static void writeRow(CsvWriter& writer, const RunEvent& event,
                         std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc);
    // The event's start on the wall clock, ISO 8601 in UTC with milliseconds; empty without a
    // time 0.
    static std::string startUtc(const RunEvent& event,
                                std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc);
};
