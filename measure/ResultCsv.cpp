/*
 * Turns result rows into CSV records, one field at a time, through a CsvWriter the caller passes
 * in. Plain and recording variants share two helpers for the five leading columns, one for names
 * and one for values, and the recording variants add theirs behind. No state is kept between
 * calls, so a caller must pass the same columns and probe for the header and for its rows, or the
 * fields no longer line up.
 */
#include "measure/ResultCsv.h"

#include "measure/CsvWriter.h"

#include <cstdio>
#include <string>

namespace {

void addResultNames(CsvWriter& writer) {
    // The order here must match the order of the values in addResultFields.
    for (const char* name : {"seq", "sent_utc", "run_ms", "rtt_ms", "result"}) {
        writer.addField(name);
    }
}

void addResultFields(CsvWriter& writer, const ResultRow& row) {
    writer.addField(row.sequence);
    if (row.sentUtc) {
        writer.addField(ResultCsv::formatUtc(*row.sentUtc));
    } else {
        // A missing value still takes up its field; without it the later values would move one
        // column left.
        writer.addEmptyField();
    }
    writer.addField(row.runMilliseconds);
    if (row.rttMicroseconds) {
        // Microseconds are thousandths of a millisecond, so 12345 stands for 12.345 in the rtt_ms
        // column.
        writer.addThousandths(*row.rttMicroseconds);
    } else {
        writer.addEmptyField();
    }
    writer.addField(ResultCsv::kindName(row.kind));
}

} // namespace

void ResultCsv::writeHeader(CsvWriter& writer) {
    addResultNames(writer);
    writer.endRecord();
}

void ResultCsv::writeRow(CsvWriter& writer, const ResultRow& row) {
    addResultFields(writer, row);
    writer.endRecord();
}

void ResultCsv::writeRecordingHeader(CsvWriter& writer, Columns columns, const std::string& probe) {
    addResultNames(writer);
    writer.addField("host");
    writer.addField("address");
    if (columns == Columns::HostAndHop) {
        writer.addField("hop");
    }
    // writeRecordingRow tests the same condition, so names and values appear together.
    if (!probe.empty()) {
        writer.addField("probe");
    }
    writer.endRecord();
}

void ResultCsv::writeRecordingRow(CsvWriter& writer, const ResultRow& row, const Host& host, Columns columns,
                                  std::optional<int> hop, const std::string& probe) {
    addResultFields(writer, row);
    writer.addField(host.name);
    writer.addField(host.address);
    if (columns == Columns::HostAndHop) {
        if (hop) {
            writer.addField(static_cast<std::int64_t>(*hop));
        } else {
            writer.addEmptyField();
        }
    }
    if (!probe.empty()) {
        writer.addField(probe);
    }
    writer.endRecord();
}

std::string ResultCsv::formatUtc(ResultRow::UtcTime time) {
    using namespace std::chrono;
    // Rounds down, also before 1970, so the time of day is never negative: half a second before
    // 1970 gives 1969-12-31 and 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[40];
    // Integers only: the locale has no say in any of these characters.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

const char* ResultCsv::kindName(ResultRow::Kind kind) {
    switch (kind) {
    case ResultRow::Kind::Reply:
        return "reply";
    case ResultRow::Kind::Timeout:
        return "timeout";
    case ResultRow::Kind::Failed:
        return "failed";
    }
    // Reached only by a value that is none of the enumerators.
    return "failed";
}
