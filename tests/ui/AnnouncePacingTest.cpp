#include "ui/AnnouncePacing.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TimePoint = AnnouncePacing::Clock::time_point;

// A value that changes every 100 ms is told at its first change, then held, and the held change
// falls due three seconds after the last one told; a quiet value is told at once.
TEST(AnnouncePacing, TellsAtMostOncePerIntervalAndHoldsTheRest) {
    const TimePoint start{100s};
    AnnouncePacing pacing;
    struct Step {
        std::chrono::milliseconds at;
        bool toldNow;
        std::optional<std::chrono::milliseconds> heldUntil;
    };
    const Step steps[] = {
        {0ms, true, std::nullopt}, {100ms, false, 3000ms},       {200ms, false, 3000ms},
        {2999ms, false, 3000ms},   {3000ms, true, std::nullopt}, {3100ms, false, 6000ms},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        EXPECT_EQ(pacing.changed(start + step.at), step.toldNow);
        EXPECT_EQ(pacing.heldUntil(), step.heldUntil ? std::optional(start + *step.heldUntil) : std::nullopt);
    }
    pacing.toldHeld(start + 6000ms);
    EXPECT_EQ(pacing.heldUntil(), std::nullopt);
    EXPECT_FALSE(pacing.changed(start + 8999ms)) << "the held change told at 6 s counts as told";
    EXPECT_TRUE(pacing.changed(start + 9000ms));
    EXPECT_TRUE(pacing.changed(start + 20s)) << "after a quiet spell a change is told at once";

    pacing.reset();
    EXPECT_TRUE(pacing.changed(start + 20s + 100ms)) << "a new run's first value is told at once";
    EXPECT_EQ(pacing.heldUntil(), std::nullopt);
}

} // namespace
