#include "measure/ResultRow.h"

ResultRow ResultRow::from(std::int64_t sequence, const PingResult& result,
                          std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) {
    ResultRow row;
    row.sequence = sequence;
    row.runMilliseconds = result.sendTime;
    if (runTimeZeroUtc) {
        // Whole milliseconds towards the past, so a send never reads as later than it was.
        row.sentUtc = std::chrono::floor<std::chrono::milliseconds>(*runTimeZeroUtc) +
                      std::chrono::milliseconds(result.sendTime);
    }
    if (result.code >= 0) {
        row.kind = Kind::Reply;
        // A reply always carries its microseconds; were they missing, the whole milliseconds stand in.
        row.rttMicroseconds = result.rttMicroseconds >= 0 ? result.rttMicroseconds : result.code * 1000;
    } else {
        row.kind = result.code == ResultCode::TimedOut ? Kind::Timeout : Kind::Failed;
    }
    return row;
}
