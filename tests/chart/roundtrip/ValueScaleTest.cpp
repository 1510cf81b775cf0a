// The y scale's options: typical values (the 99th percentile sets the scale, replies above the plot
// go to its top edge with a marker and the cursor tells their true value) and a logarithmic axis.
#include "ChartTestSeries.h"
#include "chart/roundtrip/TrackCursor.h"
#include "chart/roundtrip/ValuePlacement.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {
constexpr double NoValue = SeriesView::NoValue;
const QSize Size(401, 200);
constexpr int PlotBottom = 182;
constexpr int SpikeAt = 150;
constexpr double Spike = 400.0;

// 400 replies between 10 and 30 ms, one timeout and two replies far above them: well under one
// in a hundred.
ChartTestSeries spikyRun() {
    std::vector<double> values;
    for (int i = 0; i <= 400; ++i) {
        values.push_back(10.0 + (i * 7) % 21);
    }
    values[SpikeAt] = Spike;
    values[300] = 250.0;
    values[200] = NoValue;
    return ChartTestSeries(values);
}

std::unique_ptr<XYChart> plotted(const ChartTestSeries& series, PlotOptions options, double minimumStep = 1.0,
                                 QSize size = Size) {
    auto chart = RoundTripPlot::make(series.view(), 0, 400, size, nullptr, minimumStep, options);
    ChartRenderer::render(*chart);
    return chart;
}

bool isMarker(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 100 && qBlue(pixel) < 60;
}

std::vector<QString> labels(const XYChart& chart) {
    std::vector<QString> texts;
    for (double tick : chart.yAxis().labelledTicks()) {
        texts.push_back(chart.yAxis().label(tick));
    }
    return texts;
}

TEST(TypicalValues, ThePercentileIsTheLargestOfFewerThanAHundredAndIgnoresTimeouts) {
    EXPECT_EQ(typicalHigh(std::vector<double>{3, NoValue, 1, 2}, NoValue), 3.0);
    std::vector<double> hundredAndOne(101, 5.0);
    hundredAndOne[7] = 900.0;
    hundredAndOne[8] = 800.0;
    EXPECT_EQ(typicalHigh(hundredAndOne, NoValue), 800.0) << "rank 100 of 101 is the second largest";
    EXPECT_EQ(typicalHigh(std::vector<double>{NoValue}, NoValue), NoValue);
}

TEST(TypicalValues, OffTheScaleReachesTheLargestReply) {
    const auto chart = plotted(spikyRun(), {});
    EXPECT_GE(chart->yAxis().upperLimit(), Spike);
    EXPECT_EQ(chart->layerCount(), 2);
}

TEST(TypicalValues, ASpikeAboveTheScaleGoesToTheTopEdgeWithAMarkerAndTheCursorTellsItsValue) {
    PlotOptions options;
    options.scale = PlotOptions::ValueScale::Typical;
    const auto chart = plotted(spikyRun(), options);
    // The scale holds the typical replies, up to 30, with room to spare but far from 400.
    EXPECT_GE(chart->yAxis().upperLimit(), 30.0);
    EXPECT_LE(chart->yAxis().upperLimit(), 50.0);
    const QImage& image = chart->image();
    // The marker sits just under the top edge over the spike, and nowhere over ordinary replies.
    EXPECT_TRUE(columnHas(image, SpikeAt, 0, 8, isMarker));
    EXPECT_TRUE(columnHas(image, 300, 0, 8, isMarker));
    for (int x : {100, 140, 160, 250, 350}) {
        EXPECT_FALSE(columnHas(image, x, 0, PlotBottom, isMarker)) << x;
    }
    // The line climbs to the top edge at the spike.
    EXPECT_TRUE(columnHas(image, SpikeAt, 0, 1, isLineGreen) || columnHas(image, SpikeAt, 0, 8, isMarker));
    EXPECT_TRUE(columnHas(image, SpikeAt, 20, 60, isLineGreen));

    drawTrackCursor(*chart, SpikeAt);
    const LineLayer& line = static_cast<const LineLayer&>(chart->layerByZ(1));
    ASSERT_EQ(line.dataSetByZ(0).name(), RoundTripPlot::LineName);
    const int index = line.xIndexOf(SpikeAt);
    EXPECT_EQ(line.dataSetByZ(0).labelValue(index), Spike);
    EXPECT_LT(line.dataSetByZ(0).position(index), 60.0);
}

// The scale ends under the plot's top edge. A reply between the two is drawn where it is, with no
// marker; only one above the top edge goes to it, with its marker three pixels under it.
TEST(TypicalValues, OnlyAReplyAboveTheTopEdgeGetsAMarker) {
    constexpr int PlotHeight = 200;
    constexpr int TopMargin = 20;
    std::vector<double> values;
    for (int i = 0; i < 198; ++i) {
        values.push_back(10.0 + i % 21);
    }
    values.push_back(1000.0);
    values.push_back(2000.0);
    PlotOptions options;
    options.scale = PlotOptions::ValueScale::Typical;
    const auto place = [&] { return placeValues(values, NoValue, options, PlotHeight, TopMargin, 40, 1.0); };
    const ValuePlacement scale = place();
    ASSERT_EQ(scale.axis, ValuePlacement::Axis::Linear);
    const double perPixel = (scale.high - scale.low) / (PlotHeight - TopMargin);
    ASSERT_DOUBLE_EQ(scale.topEdge, scale.high + perPixel * TopMargin);

    const std::size_t between = values.size() - 2;
    const std::size_t above = values.size() - 1;
    values[between] = (scale.high + scale.topEdge) / 2;
    const ValuePlacement placed = place();
    ASSERT_DOUBLE_EQ(placed.high, scale.high) << "the two highest replies do not move the typical scale";
    ASSERT_EQ(placed.positions.size(), values.size());
    EXPECT_DOUBLE_EQ(placed.positions[between], values[between]);
    EXPECT_DOUBLE_EQ(placed.positions[above], placed.topEdge);
    ASSERT_EQ(placed.markers.size(), values.size());
    EXPECT_EQ(placed.markers[between], NoValue);
    EXPECT_DOUBLE_EQ(placed.markers[above], placed.topEdge - 3 * perPixel);
    EXPECT_EQ(std::count(placed.markers.begin(), placed.markers.end(), NoValue),
              std::ptrdiff_t(values.size() - 1));
}

struct LogCase {
    const char* name;
    double minimumStep;
    std::vector<QString> firstLabels;
};

void PrintTo(const LogCase& row, std::ostream* out) {
    *out << row.name;
}

class LogarithmicAxis : public ::testing::TestWithParam<LogCase> {};

// On a plot 382 pixels high: room for 1-2-5 labels over 1 to 400 ms, only for powers of ten over
// 0.01 to 400.
TEST_P(LogarithmicAxis, LabelsOneTwoFiveFromItsBottom) {
    const LogCase& row = GetParam();
    PlotOptions options;
    options.axis = PlotOptions::ValueAxis::Logarithmic;
    const auto chart = plotted(spikyRun(), options, row.minimumStep, QSize(401, 400));
    const std::vector<QString> texts = labels(*chart);
    ASSERT_GE(texts.size(), row.firstLabels.size());
    for (std::size_t i = 0; i < row.firstLabels.size(); ++i) {
        EXPECT_EQ(texts[i], row.firstLabels[i]) << i;
    }
    // The top is the largest reply: it is drawn inside the plot, and so is 10 ms, at its logarithm.
    EXPECT_GT(chart->yAxis().upperLimit(), std::log10(Spike));
    // The reply at 99 s took 10 ms, its neighbours 24 and 17: the line dips to 10 ms there, on the
    // row of the axis' 1 (log10 of 10) and not of 10.
    const LineLayer& line = static_cast<const LineLayer&>(chart->layerByZ(1));
    const int tenAt = line.xIndexOf(99);
    ASSERT_EQ(line.dataSetByZ(0).labelValue(tenAt), 10.0);
    EXPECT_DOUBLE_EQ(line.dataSetByZ(0).position(tenAt), 1.0);
    const Axis& axis = chart->yAxis();
    const int tenRow = chart->pixelYOfValue(1.0, axis);
    const double bottom = axis.pixelOf(axis.lowerLimit());
    const double top = axis.pixelOf(axis.upperLimit());
    EXPECT_NEAR(tenRow,
                bottom + (top - bottom) * (1.0 - axis.lowerLimit()) / (axis.upperLimit() - axis.lowerLimit()),
                1.0);
    EXPECT_TRUE(columnHas(chart->image(), 99, tenRow - 1, tenRow + 1, isLineGreen));
    EXPECT_FALSE(columnHas(chart->image(), 99, tenRow + 3, chart->plotAreaBottom() - 1, isLineGreen))
        << "nothing is drawn under 10 ms";
    // The axis starts at the plot's bottom edge.
    EXPECT_NEAR(chart->yAxis().pixelOf(chart->yAxis().lowerLimit()), chart->plotAreaBottom(), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Bottoms, LogarithmicAxis,
                         ::testing::Values(LogCase{"WholeMillisecondsFromOne",
                                                   1.0,
                                                   {"1", "2", "5", "10", "20", "50", "100", "200"}},
                                           LogCase{
                                               "FractionsFromAHundredth", 0.01, {"0.01", "0.1", "1", "10"}}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
