#pragma once

#include "measure/ResultRow.h"

#include <optional>
#include <string>

class CsvWriter;

// The columns of a recording and of an export: seq, sent_utc (ISO 8601, UTC, milliseconds),
// run_ms, rtt_ms (three decimals, empty without a reply) and result (reply, timeout, failed); a
// recording adds host (as typed) and address (the one pinged), the same on every row, so that a
// file says which host it is about wherever it is cut.
// A recording of a path adds hop: the TTL of a hop's probe, empty on the host's own rows. A
// hop's row is its probe as the hop's figures count it: "reply" with the round trip of the
// router's time exceeded (or of the host's reply, where the probe reached it), and as address
// whoever answered, empty when nobody did. Its seq counts the hop's own probes. A plain run's
// recording has no hop column.
// A recording of a run whose probes were not plain echoes adds probe: the switches they were sent
// with, as the command line writes them ("-M do -T 5 -Q 184 -I eth1 -6"), the same on every row;
// a plain run's recording has no probe column. Readers ignore columns they do not know, so a
// reader that knows none of this still reads the file.
class ResultCsv {
public:
    struct Host {
        std::string name;
        // Empty while the name has not been resolved; on a hop's row, whoever answered.
        std::string address;
    };
    enum class Columns { Host, HostAndHop };

    static void writeHeader(CsvWriter& writer);
    static void writeRow(CsvWriter& writer, const ResultRow& row);
    // A recording's header and rows: the columns above and host, address; with HostAndHop, hop
    // (a path's hop by its TTL; none on the host's rows).
    // A probe text adds the probe column, after the others; empty: none.
    static void writeRecordingHeader(CsvWriter& writer, Columns columns = Columns::Host,
                                     const std::string& probe = {});
    static void writeRecordingRow(CsvWriter& writer, const ResultRow& row, const Host& host,
                                  Columns columns = Columns::Host, std::optional<int> hop = std::nullopt,
                                  const std::string& probe = {});

    // 2026-12-13T17:20:12.345Z
    static std::string formatUtc(ResultRow::UtcTime time);
    static const char* kindName(ResultRow::Kind kind);
};
