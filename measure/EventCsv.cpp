/*
 * Turns events into CSV records by appending fields to a caller's CsvWriter: a header record
 * first, then a record per event. Nothing but their order ties the values in a row to the names in
 * the header, so a column added to one must go to the same place in the other.
 */
#include "measure/EventCsv.h"

#include "measure/CsvWriter.h"
#include "measure/EventText.h"
#include "measure/ResultCsv.h"

void EventCsv::writeHeader(CsvWriter& writer, Columns columns) {
    for (const char* name : {"kind", "start_utc", "start_run_ms", "end_run_ms", "duration_ms", "lost",
                             "worst_rtt_ms", "cause"}) {
        writer.addField(name);
    }
    if (columns == Columns::EventAndTarget) {
        writer.addField("host");
        writer.addField("address");
    }
    writer.endRecord();
}

void EventCsv::writeRow(CsvWriter& writer, const RunEvent& event,
                        std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc,
                        const Target* target) {
    writer.addField(EventText::kindName(event.kind));
    writer.addField(startUtc(event, runTimeZeroUtc));
    writer.addField(event.startTime);
    if (event.endTime) {
        writer.addField(*event.endTime);
    } else {
        writer.addEmptyField();
    }
    writer.addField(event.duration());
    writer.addField(event.lost);
    if (event.worstRttMicroseconds) {
        writer.addThousandths(*event.worstRttMicroseconds);
    } else {
        writer.addEmptyField();
    }
    writer.addField(EventText::causeText(event));
    // The pointer decides here, not Columns: a target has to be passed exactly when the header has
    // the two extra names, or row and header differ in length.
    if (target != nullptr) {
        writer.addField(target->host);
        writer.addField(target->address);
    }
    writer.endRecord();
}

std::string EventCsv::startUtc(const RunEvent& event,
                               std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) {
    if (!runTimeZeroUtc) {
        return {};
    }
    // Time zero is cut to whole milliseconds before the offset is added: 12:00:00.0009 with a
    // start of 250 gives 12:00:00.250.
    const auto start = std::chrono::floor<std::chrono::milliseconds>(*runTimeZeroUtc) +
                       std::chrono::milliseconds(event.startTime);
    return ResultCsv::formatUtc(start);
}
