#pragma once

#include "engine/PingResult.h"

#include <chrono>
#include <cstdint>
#include <optional>

// One counted result as a recording or an export writes it.
struct ResultRow {
    enum class Kind { Reply, Timeout, Failed };
    using UtcTime = std::chrono::sys_time<std::chrono::milliseconds>;

    // 1, 2, ... in send order: the result's place among the run's counted results.
    std::int64_t sequence = 0;
    // The wall clock at the send; unknown when the run's time 0 was never read off the wall clock.
    std::optional<UtcTime> sentUtc;
    // The send time on the run clock, whole milliseconds.
    std::int64_t runMilliseconds = 0;
    // Only for a reply.
    std::optional<std::int32_t> rttMicroseconds;
    Kind kind = Kind::Reply;

    // runTimeZeroUtc: the wall clock when the run clock read 0.
    static ResultRow from(std::int64_t sequence, const PingResult& result,
                          std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc);
};
