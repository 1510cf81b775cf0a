/*
 * Checks the chart's arithmetic and wording against values worked out by hand: axis ranges and
 * steps, the mapping between values and pixels, label formats, the summary in words, the search
 * for samples in view, timeout bands and the thinning of lines. Most tests walk a table of named
 * rows and put the name into the failure message, so a new case is usually one more row. The tests
 * share only constants, so they can run in any order. A lost sample is marked by a special number
 * throughout, and many rows exist to show that it is never taken for a value.
 */
#include "chart/core/AxisScale.h"
#include "chart/core/ChartSummary.h"
#include "chart/core/DataWindow.h"
#include "chart/core/LabelFormat.h"
#include "chart/core/LineDecimation.h"
#include "chart/core/LinearTransform.h"
#include "chart/core/NoValue.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
// The marker is a finite positive number, not NaN: it can be compared with ==, and the range test
// below counts its negative as an ordinary value.
constexpr double NoValue = NoChartValue;

// ---- automatic y range -------------------------------------------------------------------------

struct AutoScaleCase {
    const char* name;
    double low, high;
    double expectedLow, expectedHigh;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
    // object's bytes.
    friend void PrintTo(const AutoScaleCase& row, std::ostream* out) { *out << row.name; }
};

class AutoScaleRangeTest : public ::testing::TestWithParam<AutoScaleCase> {};

TEST_P(AutoScaleRangeTest, GivesTheExtendedRange) {
    const AutoScaleCase& row = GetParam();
    // The last setting is the zero affinity: a low of at most 0.6 times the high moves to 0. 36 is
    // exactly 0.6 * 60, so the limit itself counts. The other two are shares of the finished span,
    // not of the data: 50..60 fills 0.9 of it, so each end grows by 10 * 0.05 / 0.9 = 0.556,
    // giving 49.44..60.56.
    const ValueRange range = autoScaleRange(row.low, row.high, {0.05, 0.05, 0.6});
    EXPECT_NEAR(range.low, row.expectedLow, 1e-9);
    EXPECT_NEAR(range.high, row.expectedHigh, 1e-9);
}

// Equal values: rule 1 spreads them by half, rule 2 then starts the axis at zero.
// All zero: rule 1 gives 0..100, and with low at zero there is no bottom extension.
// 50..60: 50 is above 0.6 * 60, so both ends get their 5 % share of the extended span.
INSTANTIATE_TEST_SUITE_P(
    Rules, AutoScaleRangeTest,
    ::testing::Values(AutoScaleCase{"AllEqualTwenty", 20, 20, 0, 30 + 30 * 0.05 / 0.95},
                      AutoScaleCase{"AllZero", 0, 0, 0, 100 + 100 * 0.05 / 0.95},
                      AutoScaleCase{"FiftyToSixty", 50, 60, 50 - 10 * 0.05 / 0.9, 60 + 10 * 0.05 / 0.9},
                      AutoScaleCase{"LowWithinZeroAffinity", 30, 50, 0, 50 + 50 * 0.05 / 0.95},
                      AutoScaleCase{"LowExactlyAtAffinity", 36, 60, 0, 60 + 60 * 0.05 / 0.95}),
    [](const auto& info) { return std::string(info.param.name); });

// The data range an automatic scale starts from: the extremes may lie in either of a pair of
// values read together or in an odd one left at the end; missing and non-finite values are left
// out wherever they lie.
TEST(ValueRangeOf, FindsTheExtremesOfTheCountedValuesWhereverTheyLie) {
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<double> values;
        std::optional<ValueRange> expected;
    };
    // Four values make two pairs, so the rows put the extremes at indices 0 and 2, then at 1 and
    // 3, and a fifth value has no partner. In the mixed row -NoValue is the minimum, because only
    // the marker itself and non-finite values are skipped.
    const std::vector<Case> cases{
        {"none", {}, std::nullopt},
        {"only missing and not finite", {NoValue, Infinity, -Infinity, nan, NoValue}, std::nullopt},
        {"one", {7.5}, ValueRange{7.5, 7.5}},
        {"extremes in the first of a pair", {-3, 1, 9, 2}, ValueRange{-3, 9}},
        {"extremes in the second of a pair", {1, -3, 2, 9}, ValueRange{-3, 9}},
        {"extremes in the odd value at the end", {1, 2, 3, 4, -8}, ValueRange{-8, 4}},
        {"missing and not finite around them",
         {NoValue, 5, Infinity, 6, -Infinity, nan, 4, NoValue, -NoValue},
         ValueRange{-NoValue, 6}},
        {"a missing value at the end", {5, 6, NoValue}, ValueRange{5, 6}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<ValueRange> range = valueRangeOf(row.values, NoValue);
        // An ASSERT, because the comparisons below dereference both optionals and must not run
        // when only one holds a range.
        ASSERT_EQ(range.has_value(), row.expected.has_value());
        if (range) {
            // Compared exactly: the extremes are picked from the input, not computed, so no
            // rounding can creep in.
            EXPECT_EQ(range->low, row.expected->low);
            EXPECT_EQ(range->high, row.expected->high);
        }
    }
    // A range found before is widened, not replaced.
    const std::optional<ValueRange> widened =
        valueRangeOf(std::vector<double>{4, 5, 6}, NoValue, ValueRange{-1, 2});
    ASSERT_TRUE(widened);
    EXPECT_EQ(widened->low, -1);
    EXPECT_EQ(widened->high, 6);
    // With nothing but a missing value the range passed in comes back unchanged, where the same
    // values without one would give none.
    const std::optional<ValueRange> kept =
        valueRangeOf(std::vector<double>{NoValue}, NoValue, ValueRange{-1, 2});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->low, -1);
    EXPECT_EQ(kept->high, 2);
}

TEST(AxisSteps, RoundOutPicksTheSmallestStepThatFitsAndMovesBothEndsOut) {
    struct Row {
        const char* name;
        ValueRange range;
        int intervals;
        SteppedScale expected;
    };
    // Several ranges are results of the automatic scale above, such as 20 alone giving 0..31.58.
    // On 12 intervals a step of 2 would need 16, so 5 is taken and the top moves to 35; on 3
    // intervals 10 would need 4, so 20 is taken. For 49.44..60.56 a step of 1 would need 12 of the
    // 11 allowed, so it is 2.
    const Row rows[] = {
        {"TwelveIntervals", {0, 31.58}, 12, {0, 35, 5}},    {"ThreeIntervals", {0, 31.58}, 3, {0, 40, 20}},
        {"MinimumStepOne", {10.1, 10.4}, 10, {10, 11, 1}},  {"EndsOnSteps", {49.44, 60.56}, 11, {48, 62, 2}},
        {"OneIntervalOnly", {0, 105.26}, 1, {0, 200, 200}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The last argument is the smallest step allowed: 10.1..10.4 would fit far finer steps,
        // yet gets 10..11 in a single step of 1.
        const SteppedScale scale = roundOutToSteps(row.range, row.intervals, 1.0);
        EXPECT_DOUBLE_EQ(scale.step, row.expected.step);
        EXPECT_DOUBLE_EQ(scale.low, row.expected.low);
        EXPECT_DOUBLE_EQ(scale.high, row.expected.high);
    }
}

TEST(AxisSteps, IntervalsComeFromUsableLengthAndAreAtLeastOne) {
    // The length divided by the room for one label, rounded down: 697 / 75 = 9.29 gives 9 and 342
    // / 30 = 11.4 gives 11. Too short or empty an axis still gets 1, so the step functions never
    // have to deal with 0 intervals.
    EXPECT_EQ(maxIntervals(697, 75), 9);
    EXPECT_EQ(maxIntervals(362 - 20, 30), 11);
    EXPECT_EQ(maxIntervals(40, 75), 1);
    EXPECT_EQ(maxIntervals(0, 75), 1);
}

TEST(AxisSteps, TimeStepsAreWholeUnitsAtLeastOneSecond) {
    struct Row {
        const char* name;
        double span;
        int intervals;
        double step;
    };
    // The step has to be at least span / intervals: 60 / 9 = 6.67 goes up to 10, 60 / 3 = 20 fits
    // as it is, 3600 / 9 = 400 goes up to ten minutes and 125 / 5 = 25 to 30. Where the quotient
    // is below a second, as with 10 / 25 = 0.4, the minimum of 1 holds.
    const Row rows[] = {
        {"MinuteOnNine", 60, 9, 10},
        {"MinuteOnThree", 60, 3, 20},
        {"TenSecondsOnTwentyFive", 10, 25, 1},
        {"HalfSecondView", 0.5, 9, 1},
        {"HourOnNine", 3600, 9, 600},
        {"TwoMinutesOnFive", 125, 5, 30},
        {"ThreeDaysOnFour", 3 * 86400, 4, 86400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(chooseTimeStep(row.span, row.intervals, 1.0), row.step);
    }
}

TEST(AxisSteps, TicksAreWholeMultiplesCountedByIndex) {
    // An end that is itself a multiple gets a tick, as 3 does here; an end between multiples, like
    // 58.7 or 118.7, does not.
    EXPECT_EQ(tickValues(0.1, 3.0, 1.0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(tickValues(58.7, 118.7, 10.0), (std::vector<double>{60, 70, 80, 90, 100, 110}));
    // Far from zero a running sum would drift off the multiples; indexed ticks stay exact.
    const std::vector<double> ticks = tickValues(100000.0, 100001.0, 0.1);
    // Both ends are multiples of 0.1, so there are 11 ticks; rounding in the division by the step
    // must not lose the last one. An ASSERT, because the loop's expected values make sense only
    // for this count.
    ASSERT_EQ(ticks.size(), 11u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Exact equality is meant: 0.1 has no exact binary form, so only index times step gives
        // these very bits, and adding 0.1 again and again would not.
        EXPECT_EQ(ticks[i], double(1000000 + i) * 0.1);
    }
    // A range turned round and a step of 0 both give no ticks at all; the second has no multiples
    // to count.
    EXPECT_TRUE(tickValues(5, 1, 1).empty());
    EXPECT_TRUE(tickValues(0, 1, 0).empty());
}

TEST(AxisSteps, LabelNearTheFarEndIsDropped) {
    // What counts is the distance to the end against the gap of 3: 697 is 2 away and dropped, 695
    // is 4 away and kept, and a label right on the end is dropped too.
    EXPECT_TRUE(labelTooCloseToFarEnd(697, 699, 3));
    EXPECT_FALSE(labelTooCloseToFarEnd(695, 699, 3));
    EXPECT_TRUE(labelTooCloseToFarEnd(699, 699, 3));
    // A y axis runs towards smaller pixels.
    EXPECT_TRUE(labelTooCloseToFarEnd(2, 0, 3));
    EXPECT_FALSE(labelTooCloseToFarEnd(20, 0, 3));
}

// ---- transforms --------------------------------------------------------------------------------

TEST(Transform, ValueAndPixelRoundTripAtBothEnds) {
    const LinearTransform x{30.0, 90.0, 0.0, 697.0};
    // The pixels fall while the values rise, as on a y axis whose zero is at the bottom of the
    // screen.
    const LinearTransform y{0.0, 35.0, 382.0, 20.0};
    for (const LinearTransform& transform : {x, y}) {
        EXPECT_DOUBLE_EQ(transform.toPixel(transform.valueLow), transform.pixelLow);
        EXPECT_DOUBLE_EQ(transform.toPixel(transform.valueHigh), transform.pixelHigh);
        EXPECT_DOUBLE_EQ(transform.toValue(transform.pixelLow), transform.valueLow);
        EXPECT_DOUBLE_EQ(transform.toValue(transform.pixelHigh), transform.valueHigh);
        // 47.25 lies outside the y transform's 0..35, so this also shows that values beyond the
        // ends are extrapolated and not clamped.
        EXPECT_NEAR(transform.toValue(transform.toPixel(47.25)), 47.25, 1e-9);
    }
    // Both value ends are 5, so scaling would divide by zero; the low pixel is returned for such a
    // range, here 10 for the value 7.
    EXPECT_DOUBLE_EQ(LinearTransform({5, 5, 10, 20}).toPixel(7), 10);
}

TEST(Transform, RoundedPixelIsFloorOfHalfUpAndNoValueLiesBeforeEverything) {
    // The rule is floor(x + 0.5), which differs from std::round for negative halves: -2.5 gives
    // -2, where std::round would give -3. Halves thus move the same way on both sides of zero.
    EXPECT_EQ(roundedPixel(2.5), 3);
    EXPECT_EQ(roundedPixel(2.49), 2);
    EXPECT_EQ(roundedPixel(-2.5), -2);
    EXPECT_EQ(roundedPixel(-2.51), -3);
    const LinearTransform y{0.0, 100.0, 300.0, 0.0};
    // The marker scales to a pixel far outside the range of int, and converting such a double is
    // undefined in C++, so the result has to be limited first. On an axis with falling pixels it
    // ends at NoPixel, on a rising one at INT_MAX.
    EXPECT_EQ(roundedPixel(y.toPixel(NoValue)), NoPixel);
    EXPECT_EQ(roundedPixel(LinearTransform{0, 60, 0, 697}.toPixel(NoValue)), INT_MAX);
}

// ---- labels ------------------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    double value;
    const char* format;
    const char* expected;
    friend void PrintTo(const FormatCase& row, std::ostream* out) { *out << row.name; }
};

class LabelFormatTest : public ::testing::TestWithParam<FormatCase> {};

// The format is accepted both inside "{value|...}", as the axes pass it, and bare, as the cursor
// does. In the date rows a time before 1970 has to round down to the earlier day: cutting -1 /
// 86400 toward zero would give 1970-01-01.
TEST_P(LabelFormatTest, Writes) {
    // The two cursor rows pin the order of rounding. 65.23899 has to give .23 and 65.23999 has to
    // give .24: plain cutting would give .23 for both, and rounding to hundredths .24 for both.
    // Rounding to the millisecond and then cutting fits them, as it does 59.9 written as 00:59.
    EXPECT_EQ(formatValue(GetParam().value, GetParam().format), GetParam().expected);
}

// The cursor labels are formatted from v + 0.00499, as the cursor does.
INSTANTIATE_TEST_SUITE_P(
    Formats, LabelFormatTest,
    ::testing::Values(
        FormatCase{"AxisCutsFraction", 59.9, "{value|nn:ss}", "00:59"},
        FormatCase{"AxisMinuteAndSecond", 61, "{value|nn:ss}", "01:01"},
        FormatCase{"AxisMinutesRestartEachHour", 3605, "{value|nn:ss}", "00:05"},
        FormatCase{"AxisZero", 0, "{value|nn:ss}", "00:00"},
        FormatCase{"CursorRoundsDownBelowHalf", 65.234 + 0.00499, "nn:ss.ff", "01:05.23"},
        FormatCase{"CursorRoundsHalfUp", 65.235 + 0.00499, "nn:ss.ff", "01:05.24"},
        FormatCase{"CursorCarriesIntoMinute", 59.995 + 0.00499, "nn:ss.ff", "01:00.00"},
        FormatCase{"CursorAfterAnHour", 3725 + 0.00499, "nn:ss.ff", "02:05.00"},
        FormatCase{"NumberWhole", 23, "{value|P4}", "23"},
        FormatCase{"NumberNoThousandsSeparator", 1234, "{value|P4}", "1234"},
        FormatCase{"NumberZero", 0, "{value|P4}", "0"},
        FormatCase{"NumberFourSignificant", 12.3456, "{value|P4}", "12.35"},
        FormatCase{"DefaultWhole", 35, "", "35"},
        // The chart's run times: hours appear from one hour on, and never wrap.
        FormatCase{"RunTimeJustBelowAnHour", 3599.9, "{value|[h:]nn:ss}", "59:59"},
        FormatCase{"RunTimeOneHour", 3600, "{value|[h:]nn:ss}", "1:00:00"},
        FormatCase{"RunTimeHourAndMinutes", 3900, "{value|[h:]nn:ss}", "1:05:00"},
        FormatCase{"RunTimePastADay", 25 * 3600 + 61, "{value|[h:]nn:ss}", "25:01:01"},
        FormatCase{"RunTimeCursorBelowAnHour", 65.234 + 0.00499, "[h:]nn:ss.ff", "01:05.23"},
        FormatCase{"RunTimeCursorWithHours", 3900.25 + 0.00499, "[h:]nn:ss.ff", "1:05:00.25"},
        FormatCase{"RunTimeCursorCarriesIntoAnHour", 3599.995 + 0.00499, "[h:]nn:ss.ff", "1:00:00.00"},
        // Clock times: seconds since 1970-01-01 00:00 on the clock read.
        FormatCase{"ClockTimeOfDay", 1798761600.0 + 45296, "{value|hh:nn:ss}", "12:34:56"},
        FormatCase{"DateOfTheEpoch", 0, "{value|yyyy-mm-dd}", "1970-01-01"},
        FormatCase{"DateNewYear2027", 1798761600.0, "{value|yyyy-mm-dd}", "2027-01-01"},
        FormatCase{"DateLeapDay", 1709164800.0, "{value|yyyy-mm-dd}", "2024-02-29"},
        FormatCase{"DateLastSecondOfAYear", 1798761599.0, "{value|yyyy-mm-dd hh:nn:ss}",
                   "2026-12-31 23:59:59"},
        FormatCase{"DateCenturyNotLeap", 4107542400.0, "{value|yyyy-mm-dd}", "2100-03-01"},
        FormatCase{"DateBeforeTheEpoch", -1.0, "{value|yyyy-mm-dd hh:nn:ss}", "1969-12-31 23:59:59"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the chart in words ------------------------------------------------------------------------

// Ten samples a second apart: two timeout bands, at 2-3 and at 6.
const std::vector<double> summaryTimes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// Runs parallel to summaryTimes. The views below hold bare pointers into both vectors with a count
// of 10, so a change of length has to be made in both and in that count.
const std::vector<double> summaryValues{10, 20, NoValue, NoValue, 30, 40, NoValue, 50, 60, 70};

TEST(ChartSummaryOfView, CountsWhatTheViewShows) {
    const SeriesView series{summaryTimes.data(), summaryValues.data(), 10};
    struct Row {
        const char* name;
        double start, end;
        int replies;
        double minimum, average, maximum;
        int bands;
    };
    // The seven replies add up to 280, hence the average of 40. The view 2.5..6.5 holds the
    // samples at 3 to 6, of which only 30 and 40 are replies. Samples exactly on an edge count, as
    // 4..5 shows.
    const Row rows[] = {
        {"WholeSeries", 0, 60, 7, 10, 40, 70, 2},
        // The first band began before the view and reaches into it: it is still one band in view.
        {"BandReachingIntoTheView", 2.5, 6.5, 2, 30, 35, 40, 2},
        {"BetweenTheBands", 4, 5, 2, 30, 35, 40, 0},
        {"AfterTheData", 20, 80, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChartSummary summary = ChartSummary::of(series, row.start, row.end);
        EXPECT_EQ(summary.repliesInView, row.replies);
        EXPECT_EQ(summary.timeoutBandsInView, row.bands);
        // Without a reply in view the three figures mean nothing, and the zeros in that row are
        // only fillers.
        if (row.replies > 0) {
            EXPECT_DOUBLE_EQ(summary.minimum, row.minimum);
            EXPECT_DOUBLE_EQ(summary.average, row.average);
            EXPECT_DOUBLE_EQ(summary.maximum, row.maximum);
        }
        // The last reply belongs to the whole series and not to the view: even 2.5..6.5 reports
        // the 70 ms sent at second 9.
        ASSERT_TRUE(summary.lastReply.has_value());
        EXPECT_EQ(summary.lastReply->sendTime, 9);
        EXPECT_EQ(summary.lastReply->roundTripTime, 70);
    }
}

TEST(ChartSummaryOfView, SaysItInWords) {
    const SeriesView series{summaryTimes.data(), summaryValues.data(), 10};
    EXPECT_EQ(
        ChartSummary::of(series, 0, 60).describe(),
        "Showing 00:00 to 01:00. Last reply 70 ms at 00:09.00. In view: minimum 10 ms, average 40.0 ms, "
        "maximum 70 ms. 2 timeout bands.");
    // The view's ends are formatted one by one, so hours appear only in the end that has reached
    // 3600 s. All samples lie before this view, yet the last reply is still named.
    EXPECT_EQ(ChartSummary::of(series, 3590, 3650).describe(),
              "Showing 59:50 to 1:00:50. Last reply 70 ms at 00:09.00. No reply in view.");
    // A default view has no samples at all, which must read like a run that has just begun.
    EXPECT_EQ(ChartSummary::of(SeriesView{}, 0, 60).describe(),
              "Showing 00:00 to 01:00. No reply yet. No reply in view.");
    const std::vector<double> oneTimeout{NoValue};
    // The count of 1 limits the view to the first of the ten times, matching the single value. It
    // also covers the singular "band".
    EXPECT_EQ(ChartSummary::of(SeriesView{summaryTimes.data(), oneTimeout.data(), 1}, 0, 60).describe(),
              "Showing 00:00 to 01:00. No reply yet. No reply in view. 1 timeout band.");
}

TEST(ChartSummaryOfView, NamesEachSeriesOfSeveralAndTheSelectedOne) {
    const SeriesView series{summaryTimes.data(), summaryValues.data(), 10};
    const NamedSummary summaries[] = {{"gw", false, ChartSummary::of(series, 0, 60)},
                                      {"192.0.2.1", true, ChartSummary::of(SeriesView{}, 0, 60)}};
    // The time range is said once for all series, since they share one axis, and each part after
    // it starts with the series' name.
    EXPECT_EQ(
        describeSeveral(summaries),
        "Showing 00:00 to 01:00. gw: Last reply 70 ms at 00:09.00. In view: minimum 10 ms, average "
        "40.0 ms, maximum 70 ms. 2 timeout bands. 192.0.2.1, selected: No reply yet. No reply in view.");
    EXPECT_EQ(describeCompared("gw", 12.5), "gw 12.5 ms");
    // The marker means there is a sample but its request was lost, while an empty optional means
    // there is no sample to compare; the two must stay apart in words.
    EXPECT_EQ(describeCompared("gw", NoValue), "gw timeout");
    EXPECT_EQ(describeCompared("gw", std::nullopt), "gw no sample");
}

TEST(ChartSummaryOfView, DescribesTheCursorSample) {
    // The time goes through the same rounding as the cursor label, so 65.234 reads 01:05.23 in
    // both.
    EXPECT_EQ(describeCursor(65.234, 23), "Cursor at 01:05.23: 23 ms");
    EXPECT_EQ(describeCursor(3900.25, 1234), "Cursor at 1:05:00.25: 1234 ms");
    EXPECT_EQ(describeCursor(2, NoValue), "Cursor at 00:02.00: timeout");
}

// ---- data window and bands ---------------------------------------------------------------------

TEST(DataWindowSearch, TakesOneSampleBeyondEachEdge) {
    const std::vector<double> times{0, 1, 2, 3, 4, 5};
    struct Row {
        const char* name;
        double start, end;
        int first, count;
    };
    // The extra sample lets the line run on to the edge of the view; 1.5..3.5 takes indices 1 to
    // 4. An edge that falls on a sample needs none, so 1..3 takes just three. A view inside one
    // gap gets both neighbours, or the line crossing it would vanish. Past the newest sample there
    // is nothing to draw, but before the first one the next sample is still taken.
    const Row rows[] = {
        {"BetweenSamples", 1.5, 3.5, 1, 4}, {"OnSamples", 1, 3, 1, 3},     {"WholeSeries", -1, 10, 0, 6},
        {"AfterNewest", 6, 8, 0, 0},        {"BeforeFirst", -3, -1, 0, 1}, {"StartsAtNewest", 5, 7, 5, 1},
        {"InsideOneGap", 2.2, 2.8, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DataWindow window = findDataWindow(times.data(), int(times.size()), row.start, row.end);
        EXPECT_EQ(window.first, row.first);
        EXPECT_EQ(window.count, row.count);
    }
    EXPECT_EQ(findDataWindow(times.data(), 0, 0, 60).count, 0);
}

TEST(DataWindowSearch, FractionalPositionInterpolatesBetweenNeighbours) {
    // The time 1 occurs twice, and the first of the two indices is the answer for it. 2.0 lies
    // halfway between index 2 at time 1 and index 3 at time 3, hence 2.5. Times outside the data
    // stop at the first or last index.
    const std::vector<double> times{0, 1, 1, 3};
    EXPECT_DOUBLE_EQ(fractionalPosition(times.data(), 4, 2.0), 2.5);
    EXPECT_DOUBLE_EQ(fractionalPosition(times.data(), 4, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(fractionalPosition(times.data(), 4, -5.0), 0.0);
    EXPECT_DOUBLE_EQ(fractionalPosition(times.data(), 4, 9.0), 3.0);
}

TEST(Bands, EachTimeoutTurnsOnItselfAndThePointBefore) {
    struct Row {
        const char* name;
        std::vector<double> values;
        std::vector<double> bands;
        bool anyTimeout;
    };
    // Marking the point before as well gives the band a width even for a single timeout: {5, lost,
    // 7} is marked at indices 0 and 1. A timeout at index 0 has no point before it and marks only
    // itself.
    const Row rows[] = {
        {"NoTimeout", {5, 6, 7}, {NoValue, NoValue, NoValue}, false},
        {"OneBetweenReplies", {5, NoValue, 7}, {1, 1, NoValue}, true},
        {"ThreeInARow", {5, 6, NoValue, NoValue, NoValue, 8}, {NoValue, 1, 1, 1, 1, NoValue}, true},
        {"FirstPoint", {NoValue, 5, 6}, {1, NoValue, NoValue}, true},
        {"LastPoint", {5, 6, NoValue}, {NoValue, 1, 1}, true},
        {"AllTimeouts", {NoValue, NoValue}, {1, 1}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BandSeries bands = makeBandSeries(row.values.data(), int(row.values.size()), NoValue);
        // Comparing the vectors with == works because the marker is a plain number; with NaN equal
        // rows would never match.
        EXPECT_EQ(bands.values, row.bands);
        EXPECT_EQ(bands.anyTimeout, row.anyTimeout);
    }
}

// ---- decimation --------------------------------------------------------------------------------

TEST(Decimation, KeepsEachColumnsExtremesAndEndsAndBreaksAtGaps) {
    // 10,000 samples over 10 pixel columns, a zig-zag with one spike per column, and a gap.
    std::vector<double> xs, ys;
    for (int i = 0; i < 10000; ++i) {
        xs.push_back(i / 1000.0);
        // The integer division gives each column its own spike, 90 in the first up to 99 in the
        // last, so a spike kept in the wrong column would show. All other values run from 10 to
        // 16.
        ys.push_back(i % 1000 == 500 ? 90.0 + i / 1000 : 10.0 + (i % 7));
    }
    // The gap is the first sample of column 5, so the first run ends at 4.999 and the second
    // starts at 5.001.
    ys[5000] = NoValue;
    const LinearTransform x{0, 10, 0, 10};
    const LinearTransform y{0, 100, 100, 0};
    PixelPolyline line;
    toPixelPolyline(xs.data(), ys.data(), int(xs.size()), NoValue, x, y, Decimation::PerPixelColumn, line);

    ASSERT_EQ(line.runCount(), 2);
    // A column needs at most four points: its first, lowest, highest and last. Ten columns make
    // 40, and the eleventh share is slack.
    EXPECT_LE(line.points.size(), 4u * 11u);
    EXPECT_DOUBLE_EQ(line.points.front().x, 0.0);
    EXPECT_DOUBLE_EQ(line.points.back().x, 9.999);
    // runEnd is one past the run's last point, hence the - 1.
    EXPECT_DOUBLE_EQ(line.points[line.runEnd(0) - 1].x, 4.999);
    EXPECT_DOUBLE_EQ(line.points[line.runStarts[1]].x, 5.001);
    for (int column = 0; column < 10; ++column) {
        SCOPED_TRACE(column);
        double top = 1e9, bottom = -1e9;
        for (const PixelPoint& point : line.points) {
            if (std::floor(point.x) == column) {
                top = std::min(top, point.y);
                bottom = std::max(bottom, point.y);
            }
        }
        // Pixels grow downwards, so the spike is the smallest y of its column: 90 in column 0 lies
        // at pixel 10, and the value 10 at pixel 90.
        EXPECT_DOUBLE_EQ(top, y.toPixel(90.0 + column));
        EXPECT_DOUBLE_EQ(bottom, y.toPixel(10.0));
    }
    // The lowest and highest point may come in either order within a column; they have to be
    // written in the order of x, or the line would run backwards.
    for (std::size_t i = 1; i < line.points.size(); ++i) {
        EXPECT_LE(line.points[i - 1].x, line.points[i].x);
    }

    PixelPolyline full;
    toPixelPolyline(xs.data(), ys.data(), int(xs.size()), NoValue, x, y, Decimation::None, full);
    // Without decimation only the gap is left out, 10000 - 1 points.
    EXPECT_EQ(full.points.size(), 9999u);
    EXPECT_EQ(full.runCount(), 2);
}

// With at most a point or two in a column, every point stays: the reduction must not drop the end
// of a column that is also a run's end, nor a point alone between two gaps.
TEST(Decimation, KeepsEveryPointOfSparseColumnsAndRunsOfOne) {
    const std::vector<double> xs{0.0, 0.5, 1.0, 2.0, 3.5, 4.0, 4.5, 6.0, 7.0, 7.25};
    const std::vector<double> ys{5.0, NoValue, 7.0, NoValue, 3.0, 3.0, 9.0, 1.0, NoValue, 2.0};
    const LinearTransform x{0, 10, 0, 10};
    const LinearTransform y{0, 10, 10, 0};
    PixelPolyline reduced;
    PixelPolyline full;
    toPixelPolyline(xs.data(), ys.data(), int(xs.size()), NoValue, x, y, Decimation::PerPixelColumn, reduced);
    toPixelPolyline(xs.data(), ys.data(), int(xs.size()), NoValue, x, y, Decimation::None, full);
    // The three gaps leave seven points in four runs: 0.0 alone, 1.0 alone, 3.5 to 6.0 with four
    // points from index 2, and 7.25 alone from index 6.
    EXPECT_EQ(reduced.runStarts, (std::vector<int>{0, 1, 2, 6}));
    EXPECT_EQ(reduced.runStarts, full.runStarts);
    ASSERT_EQ(reduced.points.size(), full.points.size());
    for (std::size_t i = 0; i < full.points.size(); ++i) {
        // Exact, because thinning may only choose among points and never move one.
        EXPECT_EQ(reduced.points[i].x, full.points[i].x) << i;
        EXPECT_EQ(reduced.points[i].y, full.points[i].y) << i;
    }

    // A point without an x in the middle of a dense column breaks its run there too.
    std::vector<double> denseXs, denseYs;
    for (int i = 0; i < 100; ++i) {
        denseXs.push_back(i / 100.0);
        denseYs.push_back(5.0 + i % 3);
    }
    // All 100 samples fall into column 0, and the y here stays valid: a missing x alone has to end
    // the run, even where the column is being reduced to a few points.
    denseXs[50] = NoValue;
    toPixelPolyline(denseXs.data(), denseYs.data(), 100, NoValue, x, y, Decimation::PerPixelColumn, reduced);
    ASSERT_EQ(reduced.runCount(), 2);
    EXPECT_EQ(reduced.points[reduced.runEnd(0) - 1].x, 0.49);
    EXPECT_EQ(reduced.points[reduced.runStarts[1]].x, 0.51);
}
} // namespace

// ---- a thin line without smoothing -------------------------------------------------------------

// Each column's span is what the line between its points covers in that column: the lowest and
// highest y of the parts within it, found here by cutting every part at the column edges. A part
// longer than two columns is a segment, a run of one point a dot.
TEST(ColumnStrokes, EachColumnSpansWhatTheLineCoversInIt) {
    // x in pixels as given (an identity transform); y too.
    const LinearTransform identity{0.0, 100.0, 0.0, 100.0};
    const std::vector<double> xs{0.2, 0.7, 1.1, 1.3, 2.9, 3.0, 3.4, 9.5, 10.2, 11.0, 12.5, 12.6, 20.0};
    const std::vector<double> ys{10, 30, 20, 25, 5, NoValue, 40, 40, 50, 45, NoValue, 60, NoValue};
    LineStrokes strokes;
    toColumnStrokes(xs.data(), ys.data(), int(xs.size()), NoValue, identity, identity, 0, 15, strokes);

    // One entry for each of the columns 0 to 15 asked for. Starting at +infinity and -infinity
    // leaves an untouched column with its low above its high, which is also how the check below
    // recognises an empty one.
    std::vector<std::pair<double, double>> expected(16, {INFINITY, -INFINITY});
    const auto cover = [&](double x, double y) {
        const int column = int(std::floor(x));
        if (column >= 0 && column <= 15) {
            expected[std::size_t(column)].first = std::min(expected[std::size_t(column)].first, y);
            expected[std::size_t(column)].second = std::max(expected[std::size_t(column)].second, y);
        }
    };
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        // Pairs with a gap at either end draw nothing, and those 2 or more apart in x are expected
        // as segments. So 3.4 to 9.5 leaves columns 3 to 8 empty.
        if (ys[i] == NoValue || ys[i + 1] == NoValue || xs[i + 1] - xs[i] >= 2.0) {
            continue;
        }
        cover(xs[i], ys[i]);
        // Into the column it ends in, from the edge it crosses.
        for (double edge = std::floor(xs[i]) + 1.0; edge <= xs[i + 1]; edge += 1.0) {
            // The y where the line crosses the edge. From (1.3, 25) to (2.9, 5) the edge 2 is
            // crossed at 25 - 0.7 * 20 / 1.6 = 16.25, which becomes the lowest y of column 1 and
            // the highest of column 2.
            const double y = ys[i] + (edge - xs[i]) * (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
            // The crossing belongs to both columns, and the tiny step back makes floor pick the
            // left one. This also matters for a line that ends exactly on an edge, as at 11.0.
            cover(edge - 1e-9, y);
            cover(edge, y);
        }
        cover(xs[i + 1], ys[i + 1]);
    }
    ASSERT_EQ(strokes.spans.size(), expected.size());
    for (std::size_t column = 0; column < expected.size(); ++column) {
        const LineStrokes::Span& span = strokes.spans[column];
        if (expected[column].first > expected[column].second) {
            // The order of top and bottom is all that is required of an empty column, not
            // particular values.
            EXPECT_GT(span.top, span.bottom) << "column " << column << " is empty";
            continue;
        }
        EXPECT_NEAR(span.top, expected[column].first, 1e-9) << "column " << column;
        EXPECT_NEAR(span.bottom, expected[column].second, 1e-9) << "column " << column;
    }
    // 3.4 -> 9.5 is too long for spans; 12.6 is alone between two gaps, 20.0 a gap of its own.
    ASSERT_EQ(strokes.segments.size(), 1u);
    EXPECT_EQ(strokes.segments[0].from.x, 3.4);
    EXPECT_EQ(strokes.segments[0].to.x, 9.5);
    // The lone point adds nothing to the expected spans, so column 12 has to be empty above and
    // the point must appear here instead, or it would be lost.
    ASSERT_EQ(strokes.dots.size(), 1u);
    EXPECT_EQ(strokes.dots[0].x, 12.6);
}
