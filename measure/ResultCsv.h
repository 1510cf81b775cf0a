#pragma once

#include "measure/ResultRow.h"

#include <string>

class CsvWriter;

// The columns of a recording and of an export: seq, sent_utc (ISO 8601, UTC, milliseconds),
// run_ms, rtt_ms (three decimals, empty without a reply) and result (reply, timeout, failed); a
// recording adds host (as typed) and address (the one pinged), the same on every row, so that a
// file says which host it is about wherever it is cut.
class ResultCsv {
public:
    struct Host {
        std::string name;
        // Empty while the name has not been resolved.
        std::string address;
    };

    static void writeHeader(CsvWriter& writer);
    static void writeRow(CsvWriter& writer, const ResultRow& row);
    // A recording's header and rows: the columns above and host, address.
    static void writeRecordingHeader(CsvWriter& writer);
    static void writeRecordingRow(CsvWriter& writer, const ResultRow& row, const Host& host);

    // 2026-12-13T17:20:12.345Z
    static std::string formatUtc(ResultRow::UtcTime time);
    static const char* kindName(ResultRow::Kind kind);
};
