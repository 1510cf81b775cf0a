// Moving a kernel receive stamp onto the monotonic clock when the reading thread may be paused
// between any two clock reads.
#include "engine/ReceiveClock.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using namespace std::chrono_literals;

// True time advances a little with every read, and by a pause before the reads the script names
// (reads count from 0 in the order realtime, monotonic, realtime, realtime, ...). The realtime
// clock runs a fixed offset ahead of the monotonic one, and may be stepped before a read.
class ScriptedClocks final : public ClockReadings {
public:
    static constexpr std::chrono::nanoseconds ReadCost = 40ns;
    static constexpr std::chrono::nanoseconds Offset = 1'700'000'000s;

    std::map<int, std::chrono::nanoseconds> pauseBefore;
    std::map<int, std::chrono::nanoseconds> realtimeStepBefore;

    std::chrono::nanoseconds realtime() const override { return Advance() + Offset + step_; }
    std::chrono::nanoseconds monotonic() const override { return Advance(); }
    int reads() const { return reads_; }

private:
    std::chrono::nanoseconds Advance() const {
        if (const auto pause = pauseBefore.find(reads_); pause != pauseBefore.end()) {
            now_ += pause->second;
        }
        if (const auto stepped = realtimeStepBefore.find(reads_); stepped != realtimeStepBefore.end()) {
            step_ += stepped->second;
        }
        ++reads_;
        now_ += ReadCost;
        return now_;
    }

    mutable std::chrono::nanoseconds now_ = 5s;
    mutable std::chrono::nanoseconds step_{};
    mutable int reads_ = 0;
};

struct PauseCase {
    const char* name;
    std::map<int, std::chrono::nanoseconds> pauses;
    // How far the result may lie from the true monotonic receive time.
    std::chrono::nanoseconds tolerance;
    int reads;
    friend void PrintTo(const PauseCase& row, std::ostream* out) { *out << row.name; }
};

class ReceiveClockPause : public testing::TestWithParam<PauseCase> {};

TEST_P(ReceiveClockPause, GivesTheTrueReceiveTime) {
    const PauseCase& row = GetParam();
    ScriptedClocks clocks;
    clocks.pauseBefore = row.pauses;
    // Received 3 ms of true time before the conversion starts.
    const std::chrono::nanoseconds receivedAt = 5s - 3ms;
    const auto converted = ReceiveClock::monotonicFromRealtime(receivedAt + ScriptedClocks::Offset, clocks);
    EXPECT_LE(std::chrono::abs(converted - receivedAt), row.tolerance)
        << "off by " << (converted - receivedAt).count() << " ns";
    EXPECT_EQ(clocks.reads(), row.reads);
}

// A read costs 40 ns, so an undisturbed bracket is 80 ns wide and its midpoint is exact. A pause
// inside a bracket makes it loose: it is read again, and only a thread paused in every try is
// left with an error, of at most half its tightest bracket.
INSTANTIATE_TEST_SUITE_P(Cases, ReceiveClockPause,
                         testing::Values(PauseCase{"NoPause", {}, 0ns, 3},
                                         PauseCase{"PauseBeforeTheFirstRealtimeRead", {{0, 5ms}}, 0ns, 3},
                                         PauseCase{"PauseBeforeTheMonotonicRead", {{1, 5ms}}, 0ns, 6},
                                         PauseCase{"PauseBeforeTheSecondRealtimeRead", {{2, 5ms}}, 0ns, 6},
                                         PauseCase{"PausesInTwoTries", {{1, 5ms}, {5, 2ms}}, 0ns, 9},
                                         PauseCase{"PausedInEveryTryUsesTheTightest",
                                                   {{1, 5ms}, {4, 3ms}, {8, 1ms}, {10, 2ms}},
                                                   500us + 40ns,
                                                   3 * ReceiveClock::MaximumTries}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveClock, RealtimeSteppedDuringTheReadsIsReadAgain) {
    ScriptedClocks clocks;
    clocks.realtimeStepBefore = {{2, -10s}};
    const std::chrono::nanoseconds receivedAt = 5s - 3ms;
    const auto converted = ReceiveClock::monotonicFromRealtime(receivedAt + ScriptedClocks::Offset, clocks);
    // The step moved realtime after the stamp was taken, so the stamp is 10 s in the future of
    // the stepped clock: it counts as received at the moment of the monotonic read.
    EXPECT_EQ(converted, 5s + 5 * ScriptedClocks::ReadCost);
    EXPECT_EQ(clocks.reads(), 6);
}

TEST(ReceiveClock, StampInTheFutureCountsAsReceivedNow) {
    ScriptedClocks clocks;
    const auto converted = ReceiveClock::monotonicFromRealtime(10s + ScriptedClocks::Offset, clocks);
    EXPECT_EQ(converted, 5s + 2 * ScriptedClocks::ReadCost);
}

} // namespace
