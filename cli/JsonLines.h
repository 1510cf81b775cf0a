#pragma once

#include "cli/CliOutput.h"

// -j: a JSON object a line (measure/ResultJson): one per result in send order, one per event's
// start and end, and last a summary of every host.
class JsonLines final : public CliOutput {
public:
    void result(const TargetRun& target, std::int64_t sequence, const PingResult& result,
                std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) override;
    void event(const EventReport& report) override;
    void pathMtuFound(const TargetRun& target) override;
    void summary(const PingRun& run) override;
};
