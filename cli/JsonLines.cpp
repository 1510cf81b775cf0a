#include "cli/JsonLines.h"

#include "measure/PingRun.h"
#include "measure/ResultJson.h"

void JsonLines::result(const TargetRun& target, std::int64_t sequence, const PingResult& result,
                       std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) {
    ResultJson::appendResult(text_, ResultRow::from(sequence, result, runTimeZeroUtc), result, target.host(),
                             target.addressText());
}

void JsonLines::event(const EventReport& report) {
    ResultJson::appendEvent(text_, report.change, report.event, report.host,
                            report.address.isNone() ? std::string() : report.address.toString(),
                            report.runTimeZeroUtc);
}

void JsonLines::summary(const PingRun& run) {
    text_ += "{\"type\":\"summary\",\"version\":" + std::to_string(ResultJson::Version) + ",\"targets\":[";
    for (std::size_t index = 0; index < run.targetCount(); ++index) {
        const TargetRun& target = run.target(index);
        if (index > 0) {
            text_ += ',';
        }
        ResultJson::appendFigures(text_, target.statistics().roundTrips, target.events().events().size(),
                                  target.host(), target.addressText());
    }
    text_ += "]}\n";
}
