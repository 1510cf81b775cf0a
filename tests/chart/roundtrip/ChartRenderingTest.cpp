/*
 * Round-trip charts are built from small made-up series and checked in two ways: by the colour of
 * chosen pixels in the rendered image, and by the limits, ticks and labels the axes report.
 * ChartTestSeries spaces its samples one second apart, so a sample's index is its time and its
 * pixel column follows from the view and the width. Colour checks need a rendered chart, which
 * renderedPlot() returns; the axis checks call layout() before they read, and the clock time test
 * gets by with layout() and no rendering at all.
 */
#include "ChartTestSeries.h"
#include "chart/roundtrip/RoundTripPlot.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
constexpr double NoValue = SeriesView::NoValue;
// 401 pixels wide: the plot area runs from x 0 to x 400, so over a 10-second view one second is
// 40 pixels; 200 high: the plot area runs from y 0 to y 182.
const QSize Size(401, 200);
constexpr int PlotBottom = 182;

// Compares colour channels only and leaves alpha out, so plain 0xRRGGBB constants can be given
// although their alpha is zero. The tolerance of 3 leaves room for a gradient sampled a row or two
// away from its end.
void expectColourNear(QRgb actual, QRgb expected) {
    EXPECT_NEAR(qRed(actual), qRed(expected), 3);
    EXPECT_NEAR(qGreen(actual), qGreen(expected), 3);
    EXPECT_NEAR(qBlue(actual), qBlue(expected), 3);
}

TEST(ChartRendering, WithoutSamplesTheChartIsTheGradientPlotAreaAlone) {
    const ChartTestSeries series({});
    const auto chart = renderedPlot(series.view(), 0, 0, Size);
    EXPECT_EQ(chart->layerCount(), 0);
    EXPECT_EQ(chart->plotAreaRight(), 400);
    EXPECT_EQ(chart->plotAreaBottom(), PlotBottom);
    const QImage& image = chart->image();
    ASSERT_EQ(image.size(), Size);
    expectColourNear(image.pixel(200, 0), 0xF0F6FF);
    // Row 180 is two rows above the plot's bottom edge, where the gradient has all but reached its
    // lower colour; row 195 below lies in the label strip, outside the gradient.
    expectColourNear(image.pixel(200, 200 - 20), 0xA0C0FF);
    expectColourNear(image.pixel(200, 195), 0xFFFFFF);
    for (int x = 0; x <= 400; x += 7) {
        EXPECT_FALSE(columnHas(image, x, 0, PlotBottom, isLineGreen)) << x;
        EXPECT_FALSE(columnHas(image, x, 0, PlotBottom, isBandRed)) << x;
    }
}

TEST(ChartRendering, ATimeoutBreaksTheLineAndLaysABandFromTheReplyBeforeIt) {
    // Eleven replies at 0 to 10 s fill the view exactly, sample i lying at x = 40 * i; the lost
    // one at 5 s is at x 200.
    ChartTestSeries series(std::vector<double>(11, 50.0));
    series.values[5] = NoValue;
    const auto chart = renderedPlot(series.view(), 0, 10, Size);
    // Fatal on a mismatch, because the next two checks reach for both layers. The band has the
    // lower z, which is what lets the line show on top of it.
    ASSERT_EQ(chart->layerCount(), 2);
    EXPECT_EQ(chart->layerByZ(0).kind(), Layer::Kind::Area);
    EXPECT_EQ(chart->layerByZ(1).kind(), Layer::Kind::Line);
    const QImage& image = chart->image();
    const int middle = PlotBottom / 2;

    EXPECT_TRUE(columnHas(image, 100, 0, PlotBottom, isLineGreen));
    EXPECT_TRUE(columnHas(image, 300, 0, PlotBottom, isLineGreen));
    // The gap runs from the reply at 4 s (x 160) to the reply at 6 s (x 240).
    for (int x = 164; x <= 236; ++x) {
        EXPECT_FALSE(columnHas(image, x, 0, PlotBottom, isLineGreen)) << x;
    }
    // The band covers 4 s to 5 s (x 160 to 200) over the whole height.
    for (int x : {162, 180, 198}) {
        EXPECT_TRUE(isBandRed(image.pixel(x, middle))) << x;
        EXPECT_TRUE(isBandRed(image.pixel(x, 2))) << x;
        EXPECT_TRUE(isBandRed(image.pixel(x, PlotBottom - 2))) << x;
    }
    // x 140 is before the band. 202 and 220 lie between the timeout and the next reply: the line
    // is still broken there, but the band has already ended at the timeout itself.
    for (int x : {140, 202, 220}) {
        EXPECT_FALSE(isBandRed(image.pixel(x, middle))) << x;
    }
    // The line is drawn over the band where they meet.
    const int lineY = chart->pixelYOfValue(50.0, chart->yAxis());
    EXPECT_TRUE(isLineGreen(image.pixel(160, lineY)));
    // Nothing red strays into the label strip.
    EXPECT_FALSE(isBandRed(image.pixel(180, 195)));
}

// A band starts at the sample before its timeout, and the first sample has none before it. The
// line starts at the reply at 1 s, x 40, so column 20 must be empty and column 60 must be crossed.
TEST(ChartRendering, ATimeoutAtTheFirstPointOfTheWindowHasNoBand) {
    ChartTestSeries series(std::vector<double>(11, 50.0));
    series.values[0] = NoValue;
    const auto chart = renderedPlot(series.view(), 0, 10, Size);
    const QImage& image = chart->image();
    for (int x = 0; x <= 400; ++x) {
        EXPECT_FALSE(isBandRed(image.pixel(x, PlotBottom / 2))) << x;
    }
    EXPECT_FALSE(columnHas(image, 20, 0, PlotBottom, isLineGreen));
    EXPECT_TRUE(columnHas(image, 60, 0, PlotBottom, isLineGreen));
}

// The timeout at 0 s adds no width of its own, but those at 1 to 10 s each reach back to the
// sample before them, even though that is a timeout too, so together they cover x 0 to 400.
TEST(ChartRendering, AWindowOfTimeoutsOnlyIsOneBandAndNoLine) {
    const ChartTestSeries series(std::vector<double>(11, NoValue));
    const auto chart = renderedPlot(series.view(), 0, 10, Size);
    const QImage& image = chart->image();
    for (int x = 0; x <= 400; x += 5) {
        EXPECT_TRUE(isBandRed(image.pixel(x, PlotBottom / 2))) << x;
        EXPECT_FALSE(columnHas(image, x, 0, PlotBottom, isLineGreen)) << x;
    }
}

TEST(ChartRendering, AViewAfterTheNewestSampleHasNoLayersButKeepsItsTimeAxis) {
    const ChartTestSeries series(std::vector<double>(11, 50.0));
    const auto chart = renderedPlot(series.view(), 20, 30, Size);
    EXPECT_EQ(chart->layerCount(), 0);
    chart->layout();
    EXPECT_DOUBLE_EQ(chart->xAxis().lowerLimit(), 20);
    EXPECT_DOUBLE_EQ(chart->xAxis().upperLimit(), 30);
}

// The samples just outside the view, at 2 s and 8 s, have to stay in the layer. At 80 pixels a
// second the line would otherwise run only from the reply at 3 s (x 40) to the one at 7 s (x 360).
TEST(ChartRendering, AViewBetweenSamplesRunsTheLineToBothEdges) {
    const ChartTestSeries series(std::vector<double>(11, 50.0));
    const auto chart = renderedPlot(series.view(), 2.5, 7.5, Size);
    EXPECT_EQ(chart->layerByZ(0).pointCount(), 7); // 2 .. 8
    const QImage& image = chart->image();
    EXPECT_TRUE(columnHas(image, 0, 0, PlotBottom, isLineGreen));
    EXPECT_TRUE(columnHas(image, 400, 0, PlotBottom, isLineGreen));
}

// The y range of the chart: the automatic rule, then whole steps with at most
// (182 - 20) / 30 = 5 intervals.
TEST(ChartRendering, YAxisRangeFollowsTheVisibleValues) {
    struct Row {
        const char* name;
        std::vector<double> values;
        double low, high;
    };
    // The last row is the first with one reply lost and expects the same range: NoValue must not
    // enter the lowest or highest value. FiftyToSixty shows that the axis need not start at zero.
    const Row rows[] = {
        {"AllTwenty", std::vector<double>(11, 20.0), 0, 40},
        {"FiftyToSixty", {50, 52, 54, 56, 58, 60, 59, 57, 55, 53, 51}, 45, 65},
        {"AllZero", std::vector<double>(11, 0.0), 0, 150},
        {"TimeoutsIgnored", {20, NoValue, 20, 20, 20, 20, 20, 20, 20, 20, 20}, 0, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChartTestSeries series(row.values);
        const auto chart = renderedPlot(series.view(), 0, 10, Size);
        chart->layout();
        EXPECT_DOUBLE_EQ(chart->yAxis().lowerLimit(), row.low);
        EXPECT_DOUBLE_EQ(chart->yAxis().upperLimit(), row.high);
        // The range ends 20 pixels below the top of the plot area.
        EXPECT_EQ(chart->pixelYOfValue(row.high, chart->yAxis()), 20);
        EXPECT_EQ(chart->pixelYOfValue(row.low, chart->yAxis()), PlotBottom);
    }
}

TEST(ChartRendering, TimeLabelNearTheRightEndIsDropped) {
    // Ticks every 15 s; the view end is chosen so that the tick at 60 s lies 2 or 4 pixels
    // before the plot area's right end at x 400.
    struct Row {
        const char* name;
        int pixelsFromEnd;
        bool labelled;
    };
    for (const Row& row : {Row{"TwoPixels", 2, false}, Row{"FourPixels", 4, true}}) {
        SCOPED_TRACE(row.name);
        const ChartTestSeries series(std::vector<double>(61, 20.0));
        // Solves 60 * 400 / end = 400 - pixelsFromEnd for the view end. For 2 pixels the end is
        // about 60.30 s and the tick falls on x 398; for 4 it is about 60.61 s and x 396.
        const double end = 60.0 * 400 / (400 - row.pixelsFromEnd);
        const auto chart = renderedPlot(series.view(), 0, end, Size);
        chart->layout();
        // Dropping a label leaves its tick in place: 60 stays among the major ticks in both rows
        // and label() still gives its text; only labelledTicks() differs.
        EXPECT_EQ(chart->xAxis().majorTicks(), (std::vector<double>{0, 15, 30, 45, 60}));
        EXPECT_EQ(chart->pixelXOfValue(60), 400 - row.pixelsFromEnd);
        const std::vector<double> labelled = chart->xAxis().labelledTicks();
        EXPECT_EQ(std::find(labelled.begin(), labelled.end(), 60.0) != labelled.end(), row.labelled);
        EXPECT_EQ(chart->xAxis().label(60), "01:00");
    }
}

TEST(ChartRendering, TimeAxisStepsAreWholeSecondsOrMinutesAtMostOnePer75Pixels) {
    struct Row {
        const char* name;
        double start, end;
        int width;
        std::vector<double> ticks;
    };
    // The plot is one pixel narrower than the chart. 299 pixels hold three intervals of 75, not
    // four, so two hours need at least 2400 s a step and get 3600; 697 pixels hold nine, so 800 s
    // becomes 900. The short view would allow steps under half a second but is held to whole ones.
    const Row rows[] = {
        {"MinuteOnWideChart", 0, 60, 698, {0, 10, 20, 30, 40, 50, 60}},
        {"ShortViewWholeSeconds", 0.3, 3.7, 698, {1, 2, 3}},
        {"TwoHoursOnThreeIntervals", 0, 7200, 300, {0, 3600, 7200}},
        {"TwoHoursOnNineIntervals", 0, 7200, 698, {0, 900, 1800, 2700, 3600, 4500, 5400, 6300, 7200}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChartTestSeries series(std::vector<double>(5, 20.0));
        const auto chart = renderedPlot(series.view(), row.start, row.end, QSize(row.width, 200));
        chart->layout();
        EXPECT_EQ(chart->xAxis().majorTicks(), row.ticks);
    }
}
// With the clock on the axis the ticks fall on round times of day, whatever time of day the run
// started at, and read as such; a tick at midnight reads the date. Without it nothing changes.
TEST(ChartRendering, ClockTimeOnTheAxisTicksOnRoundTimesOfDay) {
    // Run time 0 at 2026-12-31 23:58:03.250 local.
    constexpr double ClockZero = 1798761600.0 - 116.75;
    const ChartTestSeries series(std::vector<double>(5, 20.0));
    // clockTicks are in clock seconds, that is run time plus ClockZero, while start and end are
    // run times.
    struct Row {
        const char* name;
        double start, end;
        std::vector<double> clockTicks;
        std::vector<const char*> labels;
    };
    // The first view spans 23:58:03.25 to 23:59:03.25, so its first tick, 23:58:15, is at run time
    // 11.75 rather than at a multiple of 15.
    const Row rows[] = {
        {"SecondsBeforeMidnight",
         0,
         60,
         {1798761600.0 - 105, 1798761600.0 - 90, 1798761600.0 - 75, 1798761600.0 - 60},
         {"23:58:15", "23:58:30", "23:58:45", "23:59:00"}},
        {"AcrossMidnight",
         0,
         300,
         {1798761600.0 - 60, 1798761600.0, 1798761600.0 + 60, 1798761600.0 + 120, 1798761600.0 + 180},
         {"23:59:00", "2027-01-01", "00:01:00", "00:02:00", "00:03:00"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlotOptions options;
        options.clockTimeZero = ClockZero;
        const auto chart =
            RoundTripPlot::make(series.view(), row.start, row.end, QSize(401, 200), nullptr, 1.0, options);
        chart->layout();
        const std::vector<double>& ticks = chart->xAxis().majorTicks();
        // Fatal on a mismatch, since the loop indexes the expected ticks and labels by the chart's
        // own tick count.
        ASSERT_EQ(ticks.size(), row.clockTicks.size());
        for (std::size_t index = 0; index < ticks.size(); ++index) {
            // Near 1.8e9 neighbouring doubles are about 2.4e-7 apart, so the sum can't be expected
            // to match exactly. The ticks themselves stay in run time, and label() takes them that
            // way.
            EXPECT_NEAR(ticks[index] + ClockZero, row.clockTicks[index], 1e-6);
            EXPECT_EQ(chart->xAxis().label(ticks[index]), row.labels[index]);
        }
    }
    // The same minute with default options: ticks count from the start of the run, and the labels
    // read as elapsed time.
    const auto runTime = RoundTripPlot::make(series.view(), 0, 60, QSize(401, 200));
    runTime->layout();
    EXPECT_EQ(runTime->xAxis().majorTicks(), (std::vector<double>{0, 15, 30, 45, 60}));
    EXPECT_EQ(runTime->xAxis().label(60), "01:00");
}
} // namespace
