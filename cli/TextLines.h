#pragma once

#include "cli/CliOutput.h"
#include "measure/RoundTripDisplay.h"

#include <cstdint>

// Lines as people know them from ping: "seq=12 time=20.193 ms", "seq=13 timed out",
// "seq=14 host unreachable from 192.0.2.1", the host first on each when there are several; a
// traced path's hops with their TTL and whoever answered ("hop=3 seq=5 198.18.3.2 time=1.234 ms",
// "hop=4 seq=5 timed out"); an event's start and end as the desktop is told them; at the end, for
// each host and hop, the counts and the round trips, and the host's events.
class TextLines final : public CliOutput {
public:
    TextLines(RoundTripDisplay display, bool nameHosts, std::int32_t payloadSize, std::int32_t interval,
              std::optional<std::int32_t> hopInterval = std::nullopt)
        : display_(display), nameHosts_(nameHosts), payloadSize_(payloadSize), interval_(interval),
          hopInterval_(hopInterval) {}

    void targetPinging(const TargetRun& target) override;
    void result(const ResultSource& source, std::int64_t sequence, const PingResult& result,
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
    // A traced path's: how often each hop is probed.
    std::optional<std::int32_t> hopInterval_;
};
