#include "ui/NotificationPacing.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = NotificationPacing::Clock;

// One a minute per target: what comes within the minute is held and falls due together a minute
// after the last one sent, which then counts as sent; targets never hold each other up.
TEST(NotificationPacing, OnePerTargetAndMinuteThenTheHeldOnesTogether) {
    NotificationPacing pacing(1min);
    const Clock::time_point start{};
    EXPECT_TRUE(pacing.offer("gw", start));
    EXPECT_FALSE(pacing.nextDue());
    EXPECT_FALSE(pacing.offer("gw", start + 1s));
    EXPECT_FALSE(pacing.offer("gw", start + 59s));
    EXPECT_TRUE(pacing.offer("other", start + 30s));
    EXPECT_EQ(pacing.nextDue(), start + 1min);
    EXPECT_TRUE(pacing.due(start + 59s).empty());
    EXPECT_EQ(pacing.due(start + 1min), std::vector<std::string>{"gw"});
    EXPECT_FALSE(pacing.nextDue());
    // The summary sent at a minute starts the next minute.
    EXPECT_FALSE(pacing.offer("gw", start + 1min + 59s));
    EXPECT_EQ(pacing.nextDue(), start + 2min);
    // Held ones go out before a later one, even one that comes after the minute is over.
    EXPECT_FALSE(pacing.offer("gw", start + 2min + 5s));
    EXPECT_EQ(pacing.due(start + 2min + 5s), std::vector<std::string>{"gw"});
    // Quiet for a minute, the next one goes at once.
    EXPECT_TRUE(pacing.offer("other", start + 5min));
    EXPECT_TRUE(pacing.offer("gw", start + 3min + 5s));
}

} // namespace
