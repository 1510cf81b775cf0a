// Where a pixel column holds several requests, its band is as opaque as the share of them that
// were lost; at one request per column or fewer the bands are drawn solid from the reply before
// each timeout, as ever.
#include "ChartTestSeries.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
constexpr double NoValue = SeriesView::NoValue;
// 16 s over the 513 columns of the plot: 32 columns a second. Binary fractions throughout, so that
// every sample lies on its column's left edge exactly.
const QSize Size(513, 200);
constexpr double ViewEnd = 16.0;
constexpr int ColumnsPerSecond = 32;
constexpr int Middle = 90;
constexpr int BandOpacity = 255 - 0x80;

ChartTestSeries evenRun(int perColumn, const std::vector<int>& lostPerColumn, int columnsEach) {
    std::vector<double> values;
    for (int lost : lostPerColumn) {
        for (int column = 0; column < columnsEach; ++column) {
            for (int i = 0; i < perColumn; ++i) {
                values.push_back(i < lost ? NoValue : 20.0);
            }
        }
    }
    ChartTestSeries series(std::move(values));
    for (std::size_t i = 0; i < series.times.size(); ++i) {
        series.times[i] = double(i) / (ColumnsPerSecond * perColumn);
    }
    return series;
}

// The band's colour at the given opacity over the plot background.
QRgb blended(QRgb background, int opacity) {
    auto channel = [&](int band, int under) {
        return (band * opacity + under * (255 - opacity) + 127) / 255;
    };
    return qRgb(channel(0xFF, qRed(background)), channel(0x66, qGreen(background)),
                channel(0x66, qBlue(background)));
}

void expectNear(QRgb actual, QRgb expected) {
    EXPECT_NEAR(qRed(actual), qRed(expected), 1);
    EXPECT_NEAR(qGreen(actual), qGreen(expected), 1);
    EXPECT_NEAR(qBlue(actual), qBlue(expected), 1);
}

struct ShareCase {
    const char* name;
    int perColumn;
    int lost;
};

void PrintTo(const ShareCase& row, std::ostream* out) {
    *out << row.name;
}

class LossShadingTest : public ::testing::TestWithParam<ShareCase> {};

// Stretches of 40 columns: none lost, then the row's share, then none again.
TEST_P(LossShadingTest, AColumnIsAsOpaqueAsTheShareOfItsRequestsThatWereLost) {
    const ShareCase& row = GetParam();
    const ChartTestSeries series = evenRun(row.perColumn, {0, row.lost, 0, 1}, 40);
    const ChartTestSeries clean = evenRun(row.perColumn, {0, 0, 0, 1}, 40);
    const auto chart = renderedPlot(series.view(), 0, ViewEnd, Size);
    const auto plain = renderedPlot(clean.view(), 0, ViewEnd, Size);
    ASSERT_EQ(chart->yAxis(), plain->yAxis());
    const int opacity = int(std::lround(BandOpacity * double(row.lost) / row.perColumn));
    for (int x : {42, 60, 78}) {
        SCOPED_TRACE(x);
        expectNear(chart->image().pixel(x, Middle), blended(plain->image().pixel(x, Middle), opacity));
        expectNear(chart->image().pixel(x, 2), blended(plain->image().pixel(x, 2), opacity));
    }
    for (int x : {20, 100}) {
        EXPECT_EQ(chart->image().pixel(x, Middle), plain->image().pixel(x, Middle)) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, LossShadingTest,
                         ::testing::Values(ShareCase{"NoneOfFour", 4, 0}, ShareCase{"OneOfFour", 4, 1},
                                           ShareCase{"TwoOfFour", 4, 2}, ShareCase{"ThreeOfFour", 4, 3},
                                           ShareCase{"AllOfFour", 4, 4}, ShareCase{"OneOfTwo", 2, 1},
                                           ShareCase{"AllOfTwo", 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Points that each stand for many requests (a coarse view of the run's history: a bucket's lost
// point and its lowest and highest reply) shade their column by the share they carry, not by the
// share of points that are lost.
TEST(LossShading, PointsStandingForManyRequestsShadeByTheShareTheyCarry) {
    constexpr double CarriedShare = 0.1;
    ChartTestSeries series = evenRun(4, {0, 1, 0, 1}, 40);
    const ChartTestSeries clean = evenRun(4, {0, 0, 0, 1}, 40);
    std::vector<double> shares(series.values.size(), 0.0);
    const std::size_t lossyFrom = 40 * 4;
    std::fill(shares.begin() + lossyFrom, shares.begin() + 2 * lossyFrom, CarriedShare);
    std::fill(shares.begin() + 3 * lossyFrom, shares.end(), 1.0);
    SeriesView view = series.view();
    view.lostShares = shares.data();
    const auto chart = renderedPlot(view, 0, ViewEnd, Size);
    const auto plain = renderedPlot(clean.view(), 0, ViewEnd, Size);
    ASSERT_EQ(chart->yAxis(), plain->yAxis());
    const int opacity = int(std::lround(BandOpacity * CarriedShare));
    for (int x : {42, 60, 78}) {
        SCOPED_TRACE(x);
        expectNear(chart->image().pixel(x, Middle), blended(plain->image().pixel(x, Middle), opacity));
    }
    EXPECT_EQ(chart->image().pixel(20, Middle), plain->image().pixel(20, Middle));
}

// One request per column: a lost one lays today's solid band, from the reply before it, over the
// whole height, however few were lost.
TEST(LossShading, OneRequestPerColumnKeepsTheSolidBand) {
    const ChartTestSeries series = evenRun(1, {0, 0, 0, 1}, 128);
    ChartTestSeries oneLost = series;
    oneLost.values[200] = NoValue;
    const auto chart = renderedPlot(oneLost.view(), 0, ViewEnd, Size);
    const auto plain = renderedPlot(series.view(), 0, ViewEnd, Size);
    ASSERT_EQ(chart->layerCount(), 2);
    EXPECT_EQ(static_cast<const AreaLayer&>(chart->layerByZ(0)).shading(), AreaLayer::Shading::Solid);
    // The band spans from column 199 to column 200; its edges are drawn twice, as an outline.
    expectNear(chart->image().pixel(199, Middle),
               blended(blended(plain->image().pixel(199, Middle), BandOpacity), BandOpacity));
    EXPECT_EQ(chart->image().pixel(197, Middle), plain->image().pixel(197, Middle));
    EXPECT_EQ(chart->image().pixel(202, Middle), plain->image().pixel(202, Middle));
}

// Columns without a request, where the requests are sparser than the columns in part of a dense
// view, take the share of the next request: a timeout after a silence bands the whole silence as
// a solid band would.
TEST(LossShading, ColumnsWithoutRequestsTakeTheShareOfTheNext) {
    ChartTestSeries series = evenRun(4, {0, 0, 0, 0}, 128);
    // A silence of 10 columns from column 100, ended by a lost request.
    std::vector<double> times;
    std::vector<double> values;
    for (std::size_t i = 0; i < series.times.size(); ++i) {
        const int column = int(series.times[i] * ColumnsPerSecond);
        if (column >= 100 && column < 110) {
            continue;
        }
        times.push_back(series.times[i]);
        values.push_back(column == 110 ? NoValue : series.values[i]);
    }
    series.times = times;
    series.values = values;
    const auto chart = renderedPlot(series.view(), 0, ViewEnd, Size);
    ASSERT_EQ(chart->layerCount(), 2);
    EXPECT_EQ(static_cast<const AreaLayer&>(chart->layerByZ(0)).shading(),
              AreaLayer::Shading::ByShareInColumn);
    for (int x : {100, 105, 109, 110}) {
        EXPECT_TRUE(isBandRed(chart->image().pixel(x, Middle))) << x;
    }
    EXPECT_FALSE(isBandRed(chart->image().pixel(99, Middle)));
    EXPECT_FALSE(isBandRed(chart->image().pixel(111, Middle)));
}
} // namespace
