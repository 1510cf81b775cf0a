#pragma once

#include "cli/CliOutput.h"
#include "measure/ResultJson.h"

// -j: a JSON object a line (measure/ResultJson): one per result in send order, one per event's
// start and end, and last a summary of every host. A traced path's results and figures carry
// the hop field: null for the host's, the TTL for a hop's.
class JsonLines final : public CliOutput {
public:
    enum class Hops { Absent, Traced };
    explicit JsonLines(Hops hops = Hops::Absent) : hops_(hops) {}

    void result(const ResultSource& source, std::int64_t sequence, const PingResult& result,
                std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) override;
    void event(const EventReport& report) override;
    void pathMtuFound(const TargetRun& target) override;
    void summary(const PingRun& run) override;

private:
    std::optional<ResultJson::HopField> hopField(std::optional<int> ttl) const;

    Hops hops_;
};
