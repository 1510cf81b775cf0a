#pragma once

#include "engine/PingResult.h"
#include "measure/EventReport.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class PingRun;
class TargetRun;

// How vardelo-cli tells its run on standard output: each result, each event's start and end, and
// a summary at the end. Everything is appended to one text, which the caller writes out whole
// once per tick, so a line is never cut and a result costs no system call of its own.
class CliOutput {
public:
    virtual ~CliOutput() = default;

    // Whose result it is: a host's, or a hop's of the host's path.
    struct ResultSource {
        // As typed; a hop's is its host's.
        const std::string& host;
        // The one pinged; a hop's row: whoever answered its probe, empty when nobody did
        // (PingRun::hopRowAddress), as the recording has it.
        std::string address;
        // The hop's TTL; none for the host's own results.
        std::optional<int> hop;
    };

    // The target's name resolved to its address: its requests go out from now on.
    virtual void targetPinging(const TargetRun& /*target*/) {}
    // sequence: the result's place among its target's counted results (a hop's among the hop's),
    // from 1.
    virtual void result(const ResultSource& source, std::int64_t sequence, const PingResult& result,
                        std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) = 0;
    virtual void event(const EventReport& report) = 0;
    // The watch measured the target's path MTU for the first time; its changes come as events.
    virtual void pathMtuFound(const TargetRun& target) = 0;
    // After the run has ended, once.
    virtual void summary(const PingRun& run) = 0;

    std::string& text() { return text_; }

protected:
    std::string text_;
};
