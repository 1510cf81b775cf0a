#include "chart/roundtrip/RoundTripChart.h"

#include "ChartTestSeries.h"
#include "chart/viewer/CChartViewer.h"

#include <QApplication>
#include <QMouseEvent>
#include <chrono>
#include <gtest/gtest.h>

namespace {
// 401 x 200: the plot area runs from x 0 to 400, so with the full range 0 .. 400 s a sample at t
// lies at pixel t.
const QSize Size(401, 200);

// The viewer and the dialog's chart routines wired as the dialog wires them, with a clock that
// lets every mouse move through the viewer's rate limit at once.
class RoundTripChartTest : public ::testing::Test {
protected:
    RoundTripChartTest() {
        std::vector<double> values;
        for (int i = 0; i <= 400; ++i) {
            values.push_back(20.0 + i % 10);
        }
        series = std::make_unique<ChartTestSeries>(values);
        viewer.resize(Size);
        viewer.setClock([this] { return now += std::chrono::milliseconds(50); });
        QObject::connect(&viewer, &CChartViewer::mouseMovePlotArea, &viewer,
                         [this] { chart.OnChartMouseMovePlotArea(viewer, series->view()); });
        viewer.viewport().updateFullRange(0, 400);
    }

    void moveMouseTo(int x, Qt::MouseButtons buttons = Qt::NoButton) {
        sendMouse(QEvent::MouseMove, x, Qt::NoButton, buttons);
    }

    void sendMouse(QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF position(x, 50);
        QMouseEvent event(type, position, viewer.mapToGlobal(position), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &event);
    }

    // The column of the grey cursor line on the current chart's overlay, or -1.
    int cursorColumn() {
        const QImage& overlay = viewer.currentChart()->overlay();
        for (int x = 0; x < overlay.width(); ++x) {
            if (overlay.pixel(x, 10) == 0xFF888888) {
                return x;
            }
        }
        return -1;
    }

    void appendSample(double time) {
        series->times.push_back(time);
        series->values.push_back(25.0);
    }

    // The full range grows to the newest sample and the view shows all of it, as a view that
    // follows the data does.
    void showAllUpTo(double end) {
        viewer.viewport().updateFullRange(0, end);
        viewer.viewport().setViewportLeft(0);
        viewer.viewport().setViewportWidth(1);
    }

    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<ChartTestSeries> series;
    CChartViewer viewer;
    RoundTripChart chart;
};

TEST_F(RoundTripChartTest, CursorFollowsTheNewestSampleUntilTheUserPointsElsewhere) {
    EXPECT_TRUE(chart.trackFollowsNewest);
    chart.drawChart(viewer, series->view(), Size);
    ASSERT_NE(viewer.currentChart(), nullptr);
    EXPECT_EQ(chart.newestSampleTime, 400.0);
    EXPECT_EQ(cursorColumn(), 400);

    moveMouseTo(100);
    EXPECT_FALSE(chart.trackFollowsNewest);
    EXPECT_EQ(cursorColumn(), 100);

    // New data: the cursor keeps its pixel column while the data move under it.
    appendSample(401);
    showAllUpTo(401);
    chart.drawChart(viewer, series->view(), Size);
    EXPECT_EQ(chart.newestSampleTime, 401.0);
    EXPECT_EQ(cursorColumn(), 100);

    // Pointing at the newest sample turns following back on; the next redraw moves with the data.
    moveMouseTo(400);
    EXPECT_TRUE(chart.trackFollowsNewest);
    appendSample(402);
    showAllUpTo(402);
    chart.drawChart(viewer, series->view(), Size);
    EXPECT_EQ(cursorColumn(), 400);
    EXPECT_EQ(chart.newestSampleTime, 402.0);
}

// The middle columns of the time marks' dots on the overlay, just above the plot's bottom edge.
std::vector<int> markColumns(const XYChart& chart) {
    std::vector<int> columns;
    const QImage& overlay = chart.overlay();
    const int y = chart.plotAreaBottom() - 3;
    const auto marked = [&](int x) {
        return x < overlay.width() && overlay.pixel(x, y) == (0xFF000000u | RoundTripChart::MarkColour);
    };
    for (int x = 0; x < overlay.width(); ++x) {
        if (marked(x)) {
            int end = x;
            while (marked(end + 1)) {
                ++end;
            }
            columns.push_back((x + end) / 2);
            x = end;
        }
    }
    return columns;
}

// Route changes are dots on the time axis at their times, those outside the view left out; they
// stay through the cursor's moves, and a view that moves takes them along.
TEST_F(RoundTripChartTest, TimeMarksSitOnTheAxisAtTheirTimesThroughTheCursorsMoves) {
    chart.timeMarks = {100.0, 250.0, 450.0};
    chart.drawChart(viewer, series->view(), Size);
    EXPECT_EQ(markColumns(*viewer.currentChart()), (std::vector<int>{100, 250}));
    moveMouseTo(180);
    EXPECT_EQ(cursorColumn(), 180);
    EXPECT_EQ(markColumns(*viewer.currentChart()), (std::vector<int>{100, 250}));

    viewer.viewport().setViewportLeft(0.5);
    viewer.viewport().setViewportWidth(0.5); // 200 .. 400 s, two pixels a second
    chart.drawChart(viewer, series->view(), Size);
    EXPECT_EQ(markColumns(*viewer.currentChart()), (std::vector<int>{100}));

    chart.timeMarks.clear();
    chart.drawChart(viewer, series->view(), Size);
    EXPECT_TRUE(markColumns(*viewer.currentChart()).empty());
}

TEST_F(RoundTripChartTest, ANewestSampleThatArrivedAfterTheRedrawDoesNotBreakFollowing) {
    chart.drawChart(viewer, series->view(), Size);
    appendSample(401); // taken by the refresh cycle, not yet drawn
    moveMouseTo(400);
    EXPECT_TRUE(chart.trackFollowsNewest);
}

TEST_F(RoundTripChartTest, WithoutSamplesAMouseMoveLeavesFollowingOn) {
    series = std::make_unique<ChartTestSeries>(std::vector<double>{});
    chart.newestSampleTime = 12.5;
    chart.drawChart(viewer, series->view(), Size);
    EXPECT_EQ(chart.newestSampleTime, 12.5);
    EXPECT_EQ(viewer.currentChart()->layerCount(), 0);
    chart.trackFollowsNewest = false;
    moveMouseTo(200);
    EXPECT_TRUE(chart.trackFollowsNewest);
    EXPECT_EQ(cursorColumn(), -1);
}

// A drag rebuilds the chart inside the mouse move: that redraw leaves the cursor to the move's
// notification, which puts it on the new chart under the pointer.
TEST_F(RoundTripChartTest, DuringADragTheMoveNotificationDrawsTheCursorOnTheNewChart) {
    viewer.setMouseUsage(CChartViewer::MouseUsage::ScrollOnDrag);
    viewer.viewport().setViewportLeft(0.5);
    viewer.viewport().setViewportWidth(0.25); // 200 .. 300 s, four pixels a second
    std::vector<int> cursorAfterRedrawInMove;
    QObject::connect(&viewer, &CChartViewer::viewportChanged, &viewer, [this, &cursorAfterRedrawInMove] {
        if (viewer.chartNeedsRedraw()) {
            chart.drawChart(viewer, series->view(), Size);
            if (viewer.isMouseMoveNotificationInProgress()) {
                cursorAfterRedrawInMove.push_back(cursorColumn());
            }
        }
    });
    viewer.updateViewport(CChartViewer::Redraw::Needed);
    moveMouseTo(100);
    ASSERT_EQ(cursorColumn(), 100);
    ASSERT_FALSE(chart.trackFollowsNewest);
    const XYChart* before = viewer.currentChart();

    sendMouse(QEvent::MouseButtonPress, 100, Qt::LeftButton, Qt::LeftButton);
    moveMouseTo(160, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), 0.5 - 60 * 0.25 / 400);
    EXPECT_NE(viewer.currentChart(), before);
    EXPECT_EQ(cursorAfterRedrawInMove, std::vector<int>{-1});
    // The sample under the pointer moved with it: 225 s, now at x 160.
    EXPECT_EQ(cursorColumn(), 160);
    sendMouse(QEvent::MouseButtonRelease, 160, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(chart.trackFollowsNewest);
}
} // namespace
