#include "ui/ChartDescription.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// A run redraws the chart ten times a second; its summary is taken at most once per interval, and
// only when the chart changed since the last one. A cursor the user moves is told at once.
TEST(ChartDescription, SummaryAtMostOncePerIntervalCursorAtOnce) {
    const ChartDescription::Clock::time_point start{100s};
    ChartDescription description;
    EXPECT_TRUE(description.summaryDue(start)) << "a new window has no summary yet";
    EXPECT_TRUE(description.setSummary(start, "empty"));
    EXPECT_FALSE(description.summaryDue(start + 10s)) << "the chart did not change";

    struct Step {
        std::chrono::milliseconds at;
        bool due;
    };
    description.chartChanged();
    for (const Step& step : {Step{100ms, false}, Step{2900ms, false}, Step{3000ms, true}}) {
        SCOPED_TRACE(step.at.count());
        EXPECT_EQ(description.summaryDue(start + step.at), step.due);
    }
    EXPECT_TRUE(description.setSummary(start + 3s, "one reply"));
    EXPECT_EQ(description.text(), "one reply");
    description.chartChanged();
    EXPECT_FALSE(description.summaryDue(start + 5s));
    EXPECT_TRUE(description.summaryDue(start + 6s));
    EXPECT_FALSE(description.setSummary(start + 6s, "one reply")) << "the same words are not told again";

    EXPECT_TRUE(description.setCursor("Cursor at 00:01.00: 12 ms"));
    EXPECT_EQ(description.text(), "one reply Cursor at 00:01.00: 12 ms.");
    EXPECT_FALSE(description.setCursor("Cursor at 00:01.00: 12 ms"));
    EXPECT_TRUE(description.setCursor({}));
    EXPECT_EQ(description.text(), "one reply");
}

} // namespace
