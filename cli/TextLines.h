#pragma once

#include "cli/CliOutput.h"
#include "measure/RoundTripDisplay.h"

#include <cstdint>

// Lines as people know them from ping: "seq=12 time=20.193 ms", "seq=13 timed out",
// "seq=14 host unreachable from 192.0.2.1", the host first on each when there are several; an
// event's start and end as the desktop is told them; at the end, for each host, the counts, the
// round trips and the events.
class TextLines final : public CliOutput {
public:
    TextLines(RoundTripDisplay display, bool nameHosts, std::int32_t payloadSize, std::int32_t interval)
        : display_(display), nameHosts_(nameHosts), payloadSize_(payloadSize), interval_(interval) {}

    void targetPinging(const TargetRun& target) override;
    void result(const TargetRun& target, std::int64_t sequence, const PingResult& result,
                std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) override;
    void event(const EventReport& report) override;
    void pathMtuFound(const TargetRun& target) override;
    void summary(const PingRun& run) override;

private:
    void roundTrip(double microseconds);

    RoundTripDisplay display_;
    bool nameHosts_;
    std::int32_t payloadSize_;
    std::int32_t interval_;
};
