// A dark desktop palette gives the chart its dark colours; a light one leaves the picture as ever.
#include "ChartTestSeries.h"
#include "chart/roundtrip/RoundTripChart.h"
#include "chart/viewer/CChartViewer.h"

#include <QPalette>
#include <QTest>
#include <gtest/gtest.h>

namespace {
const QSize Size(401, 200);
constexpr int PlotBottom = 182;

ChartTestSeries runWithATimeout() {
    ChartTestSeries series = fourHundredSeconds();
    series.values[200] = SeriesView::NoValue;
    return series;
}

struct Drawn {
    QImage picture;
    QImage overlay;
};

// The chart the dialog's routine draws on a viewer with the palette, the cursor on the newest
// sample.
Drawn drawnWith(const QPalette& palette, const ChartTestSeries& series) {
    CChartViewer viewer;
    viewer.resize(Size);
    viewer.setPalette(palette);
    viewer.viewport().updateFullRange(0, 400);
    RoundTripChart chart;
    chart.drawChart(viewer, series.view(), Size);
    return {viewer.currentChart()->image(), viewer.currentChart()->overlay()};
}

int lightness(QRgb pixel) {
    return QColor(pixel).lightness();
}

bool columnHasColour(const QImage& image, int x, QRgb colour) {
    for (int y = 0; y <= PlotBottom; ++y) {
        if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
            return true;
        }
    }
    return false;
}

TEST(DarkColours, ALightPaletteKeepsThePictureAsEver) {
    const ChartTestSeries series = runWithATimeout();
    const Drawn drawn = drawnWith(QPalette(QColor(0xEFEFEF), QColor(0xF4F4F4)), series);
    EXPECT_EQ(drawn.picture, renderedPlot(series.view(), 0, 400, Size)->image());
}

TEST(DarkColours, ADarkPaletteDrawsADarkPlotWithLightLinesAndLabels) {
    const ChartTestSeries series = runWithATimeout();
    const QPalette dark(QColor(0x353535), QColor(0x242424));
    ASSERT_LT(dark.color(QPalette::Window).lightness(), dark.color(QPalette::WindowText).lightness());
    const Drawn drawn = drawnWith(dark, series);
    const QImage& image = drawn.picture;

    // The plot and the strip under it are dark.
    EXPECT_LT(lightness(image.pixel(300, 5)), 70);
    EXPECT_LT(lightness(image.pixel(300, PlotBottom - 2)), 70);
    EXPECT_LT(lightness(image.pixel(300, 195)), 70);
    // The line is a light green that stands out from the plot.
    const QRgb line = RoundTripPlot::lineColour(PlotOptions::Colours::Dark);
    EXPECT_TRUE(columnHasColour(image, 100, line));
    EXPECT_GT(lightness(line) - lightness(image.pixel(300, 5)), 80);
    // The band over the timeout is red on the dark plot.
    const QRgb band = image.pixel(199, 90);
    EXPECT_GT(qRed(band), qBlue(band) + 40);
    EXPECT_GT(qRed(band), 100);
    // Labels: pale pixels in the strip under the plot and at the left edge inside it.
    auto hasPalePixel = [&](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (lightness(image.pixel(x, y)) > 160) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(hasPalePixel(QRect(0, PlotBottom + 2, 60, 14)));
    EXPECT_TRUE(hasPalePixel(QRect(1, 100, 25, 60)));
    // The cursor's line is light grey.
    EXPECT_EQ(drawn.overlay.pixel(drawn.overlay.width() - 1, 10) | 0xFF000000, 0xFFB0B0B0);
}
// A desktop that turns dark while the window is open redraws the chart in its dark colours.
TEST(DarkColours, APaletteChangeRedrawsTheChart) {
    const ChartTestSeries series = runWithATimeout();
    CChartViewer viewer;
    viewer.resize(Size);
    viewer.setPalette(QPalette(QColor(0xEFEFEF), QColor(0xF4F4F4)));
    viewer.viewport().updateFullRange(0, 400);
    RoundTripChart chart;
    QObject::connect(&viewer, &CChartViewer::viewportChanged, &viewer, [&] {
        if (viewer.chartNeedsRedraw()) {
            chart.drawChart(viewer, series.view(), Size);
        }
    });
    viewer.show();
    viewer.updateViewport(CChartViewer::Redraw::Needed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.currentChart() != nullptr; }, 5000));
    EXPECT_GT(lightness(viewer.currentChart()->image().pixel(300, 5)), 200);

    viewer.setPalette(QPalette(QColor(0x353535), QColor(0x242424)));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return lightness(viewer.currentChart()->image().pixel(300, 5)) < 70; }, 5000));
}
} // namespace
