#pragma once

#include "measure/ResultRow.h"

#include <string>

class CsvWriter;

// The columns of a recording and of an export: seq, sent_utc (ISO 8601, UTC, milliseconds),
// run_ms, rtt_ms (three decimals, empty without a reply) and result (reply, timeout, failed).
class ResultCsv {
public:
    static void writeHeader(CsvWriter& writer);
    static void writeRow(CsvWriter& writer, const ResultRow& row);

    // 2026-12-13T17:20:12.345Z
    static std::string formatUtc(ResultRow::UtcTime time);
    static const char* kindName(ResultRow::Kind kind);
};
