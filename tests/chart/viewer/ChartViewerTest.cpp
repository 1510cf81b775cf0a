#include "chart/render/ChartRenderer.h"
#include "chart/viewer/CChartViewer.h"
#include "chart/viewer/ViewportControls.h"

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One more than 600, so that the plot area spans a round 600 pixels: in a view 0.2 wide, one pixel
// is 0.2 / 600 of the range.
constexpr int ChartWidth = 601;
constexpr int ChartHeight = 200;
constexpr int PlotWidth = ChartWidth - 1; // plot area 0..600 x 0..182, as the round-trip chart lays it out
// Row 182 itself still counts as plot area for the mouse; the tests use rows 187 and 192 as
// positions below it.
constexpr int PlotBottom = ChartHeight - 18;
constexpr Colour PlotColour = 0x3060C0;

// A larger plotLeft moves the left edge while the right edge stays at pixel 600: with 40 the plot
// is 560 pixels wide.
std::unique_ptr<XYChart> makeChart(int plotLeft = 0) {
    auto chart = std::make_unique<XYChart>(ChartWidth, ChartHeight);
    chart->setPlotArea(plotLeft, 0, ChartWidth - 1 - plotLeft, PlotBottom, Fill(PlotColour));
    ChartRenderer::render(*chart);
    return chart;
}

// The viewer on an injected clock, so that the 20 ms update interval and the 10 ms mouse-move
// limit depend only on what a test says has passed. Every notification is logged with the
// redraw flag it carried.
class ChartViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewer.setClock([this] {
            ++clockReads;
            return time;
        });
        viewer.setMouseWheelZoomRatio(1.1);
        viewer.setMouseUsage(CChartViewer::MouseUsage::ScrollOnDrag);
        viewer.setChart(makeChart());
        viewer.viewport().updateFullRange(0, 100);
        QObject::connect(&viewer, &CChartViewer::viewportChanged, &viewer, [this] {
            events.push_back(viewer.chartNeedsRedraw() ? "viewport redraw" : "viewport");
        });
        QObject::connect(&viewer, &CChartViewer::mouseMovePlotArea, &viewer, [this] {
            events.push_back("move " + std::to_string(viewer.plotAreaMouseX()) +
                             (viewer.isMouseMoveNotificationInProgress() ? " in progress" : ""));
        });
        viewer.show();
    }

    // Sets the two numbers without a notification and without a check against the range: a view of
    // 0.95 with width 0.2 stays as it is until the next update validates it.
    void setView(double left, double width) {
        viewer.viewport().setViewportLeft(left);
        viewer.viewport().setViewportWidth(width);
    }

    // Lets both the update interval and the mouse-move limit run out.
    void pause() { time += 25ms; }

    // Time moves on before the event, so the move is notified at once rather than held by the
    // limit. Tests of the limit itself call QTest::mouseMove directly.
    void moveTo(QPoint position) {
        pause();
        QTest::mouseMove(&viewer, position);
    }

    // The delta is the angle delta, 120 for one notch of an ordinary wheel, positive to zoom in;
    // the pixel delta is left empty. The event is delivered before the call returns, so a test can
    // check the viewport straight away.
    void wheel(QPoint position, int delta) {
        pause();
        QWheelEvent event(position, viewer.mapToGlobal(position), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&viewer, &event);
    }

    std::chrono::steady_clock::time_point time{1000s};
    // How often the viewer has looked at its clock: a timer that fires looks before it acts.
    int clockReads = 0;
    CChartViewer viewer;
    std::vector<std::string> events;
};

TEST_F(ChartViewerTest, ShowsTheChartAtItsSize) {
    EXPECT_EQ(viewer.size(), QSize(ChartWidth, ChartHeight));
    const QImage shown = viewer.grab().toImage();
    EXPECT_EQ(shown.pixelColor(300, 100), ChartColour::toQColor(PlotColour));
    // Row 195 lies below the plot area, where the chart's own white background shows.
    EXPECT_EQ(shown.pixelColor(300, ChartHeight - 5), QColor(Qt::white));
    // Grown before its next chart, the viewer shows the window's colour beside the chart.
    viewer.resize(ChartWidth + 40, ChartHeight + 30);
    const QImage grown = viewer.grab().toImage();
    EXPECT_EQ(grown.pixelColor(300, 100), ChartColour::toQColor(PlotColour));
    for (const QPoint& beside : {QPoint(ChartWidth + 20, 10), QPoint(10, ChartHeight + 20)}) {
        EXPECT_EQ(grown.pixelColor(beside), viewer.palette().window().color())
            << beside.x() << "," << beside.y();
    }
}

// Up to 4 pixels either way from the press leave the view alone, while the 10 pixels of the next
// test scroll it. The move is still notified, since it is over the plot area.
TEST_F(ChartViewerTest, ShortDragDoesNotScroll) {
    setView(0.5, 0.2);
    for (const int distance : {3, -3, 4}) {
        SCOPED_TRACE(distance);
        events.clear();
        pause();
        QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
        moveTo(QPoint(300 + distance, 100));
        QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(300 + distance, 100));
        EXPECT_EQ(viewer.viewport().viewportLeft(), 0.5);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"move " + std::to_string(300 + distance) + " in progress"}));
    }
}

TEST_F(ChartViewerTest, DragScrollsSoThatTheLineFollowsThePointer) {
    setView(0.5, 0.2);
    QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
    moveTo(QPoint(310, 100));
    // Moving right brings earlier values into sight, so the left edge falls: 10 pixels of a view
    // 0.2 wide are 0.00333, giving 0.49667. At 50 pixels it is 0.48333.
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), 0.5 - 10 * 0.2 / PlotWidth);
    moveTo(QPoint(350, 100));
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), 0.5 - 50 * 0.2 / PlotWidth);
    // Back over the press point the view is where it started: the drag measures from the press.
    moveTo(QPoint(300, 120));
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), 0.5);
    QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(300, 120));

    // Each step updates the viewport before the dialog hears of the move, and nothing else.
    EXPECT_EQ(events,
              (std::vector<std::string>{"viewport redraw", "move 310 in progress", "viewport redraw",
                                        "move 350 in progress", "viewport redraw", "move 300 in progress"}));
}

// The release went to another window: the next move, with the button up, ends the drag instead
// of scrolling on. Raw events, so that the test library's own button state stays clean.
TEST_F(ChartViewerTest, AMoveWithTheButtonUpEndsADragWhoseReleaseWentAstray) {
    setView(0.5, 0.2);
    // Qt tells the button that caused an event from the buttons held during it: a move in a drag
    // has no causing button but the left one held.
    const auto send = [this](QEvent::Type type, QPoint position, Qt::MouseButton button,
                             Qt::MouseButtons buttons) {
        pause();
        QMouseEvent event(type, position, viewer.mapToGlobal(position), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(300, 100), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(310, 100), Qt::NoButton, Qt::LeftButton);
    const double draggedLeft = 0.5 - 10 * 0.2 / PlotWidth;
    ASSERT_DOUBLE_EQ(viewer.viewport().viewportLeft(), draggedLeft);
    // The 90 pixels since the last move would scroll the view if the drag were still on. The move
    // is logged like any other, but with no viewport entry before it.
    send(QEvent::MouseMove, QPoint(400, 100), Qt::NoButton, Qt::NoButton);
    // A second move shows that the drag has really ended and does not resume.
    send(QEvent::MouseMove, QPoint(200, 100), Qt::NoButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), draggedLeft);
    EXPECT_EQ(events, (std::vector<std::string>{"viewport redraw", "move 310 in progress",
                                                "move 400 in progress", "move 200 in progress"}));
}

TEST_F(ChartViewerTest, DragStopsAtTheEndsOfTheRange) {
    setView(0.79, 0.2);
    QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
    moveTo(QPoint(100, 100));
    QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // 200 pixels to the left would add 200 * 0.2 / 600 = 0.067 and reach 0.857, but a view 0.2
    // wide has to start at 0.8 or before to end within the range.
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), 0.8);
}

TEST_F(ChartViewerTest, DragNeedsThePressOverThePlotAreaAndTheDragSetting) {
    setView(0.5, 0.2);
    // The press is 5 pixels below the plot area. Moving into the plot afterwards does not turn it
    // into a drag, though 50 pixels are far more than a drag needs.
    QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(300, PlotBottom + 5));
    moveTo(QPoint(350, 100));
    QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(350, 100));
    EXPECT_EQ(viewer.viewport().viewportLeft(), 0.5);

    // Now the press is over the plot area, and the mouse usage alone keeps the view still.
    viewer.setMouseUsage(CChartViewer::MouseUsage::Default);
    QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
    moveTo(QPoint(350, 100));
    QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(350, 100));
    EXPECT_EQ(viewer.viewport().viewportLeft(), 0.5);
}

TEST_F(ChartViewerTest, WheelZoomKeepsTheValueUnderThePointer) {
    setView(0.3, 0.5);
    // Takes the pixel's share of the plot width as the same share of the view, then turns that
    // position into a value. In the view from 0.3 with width 0.5, pixel 150 is a quarter across:
    // 0.3 + 0.25 * 0.5 = 0.425, the value 42.5.
    const auto valueAt = [this](int x) {
        const ViewPortManager& viewport = viewer.viewport();
        return viewport.valueAtViewportPosition(viewport.viewportLeft() + static_cast<double>(x) / PlotWidth *
                                                                              viewport.viewportWidth());
    };
    const double before = valueAt(150);
    wheel(QPoint(150, 100), 120);
    // One notch forward divides the width by the ratio, to 0.4545. To keep 0.425 under the
    // pointer, the left edge moves to 0.425 - 0.25 * 0.4545 = 0.3114.
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportWidth(), 0.5 / 1.1);
    EXPECT_NEAR(valueAt(150), before, 1e-9);
    // Four notches back in one message zoom out by four steps.
    wheel(QPoint(150, 100), -480);
    // One step in and four out leave three out: 0.5 * 1.331 = 0.6655. The view then starts at
    // 0.2586 and ends at 0.9241, so no end of the range pushes it off the pointer's value.
    EXPECT_NEAR(viewer.viewport().viewportWidth(), 0.5 * 1.1 * 1.1 * 1.1, 1e-12);
    EXPECT_NEAR(valueAt(150), before, 1e-9);
    EXPECT_EQ(events, (std::vector<std::string>{"viewport redraw", "viewport redraw"}));
}

// A touchpad or a high-resolution wheel sends many small deltas: eight of 15 units zoom as far as
// one notch of 120, not eight notches.
TEST_F(ChartViewerTest, SmallWheelDeltasAddUpToOneStepPerNotch) {
    // Here events is how many wheel messages of this delta are sent. The width depends on their
    // sum, as the ratio to the power of sum / 120: 32 times -7 is -224, so 0.5 grows by 1.1 to the
    // power 1.867 to about 0.597.
    struct GestureCase {
        const char* name;
        int delta;
        int events;
        double width; // from 0.5
    };
    const GestureCase cases[] = {
        {"EightSmallForward", 15, 8, 0.5 / 1.1},
        {"OneNotchForward", 120, 1, 0.5 / 1.1},
        {"ThirtyTwoTinyBack", -7, 32, 0.5 * std::pow(1.1, 32 * 7 / 120.0)},
        {"HalfANotch", 60, 1, 0.5 / std::sqrt(1.1)},
    };
    for (const GestureCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts from the same view. The row before the half notch adds up to no whole
        // number of notches, and no remainder of it may carry over.
        setView(0.25, 0.5);
        for (int event = 0; event < row.events; ++event) {
            wheel(QPoint(150, 100), row.delta);
        }
        // Half a notch zooms at once by the square root of the ratio instead of waiting for the
        // other half.
        EXPECT_NEAR(viewer.viewport().viewportWidth(), row.width, 1e-12);
    }
}

TEST_F(ChartViewerTest, WheelDoesNothingOffThePlotAreaAtRatioOneOrAtTheWholeRange) {
    setView(0.3, 0.5);
    wheel(QPoint(150, PlotBottom + 5), 120);
    // A ratio of 1 would leave the width as it is; the empty log at the end shows that it sends no
    // notification either.
    viewer.setMouseWheelZoomRatio(1.0);
    wheel(QPoint(150, 100), 120);
    EXPECT_EQ(viewer.viewport().viewportWidth(), 0.5);

    viewer.setMouseWheelZoomRatio(1.1);
    // Zooming out has no room to widen the view here, and the wheel stays silent, whereas the
    // zoom-out command redraws even then.
    setView(0.0, 1.0);
    wheel(QPoint(150, 100), -120);
    EXPECT_EQ(viewer.viewport().viewportWidth(), 1.0);
    EXPECT_TRUE(events.empty());
}

TEST_F(ChartViewerTest, RequestsWithinTheUpdateIntervalMergeIntoOneNotification) {
    setView(0.95, 0.2);
    pause();
    viewer.updateViewport(CChartViewer::Redraw::NotNeeded);
    ASSERT_EQ(events, std::vector<std::string>{"viewport"});
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), 0.8); // validated before the notification

    time += 5ms;
    viewer.updateViewport(CChartViewer::Redraw::Needed);
    viewer.updateViewport(CChartViewer::Redraw::NotNeeded);
    // Real time passes, the interval on the viewer's clock does not: each time the viewer's
    // timer fires and looks at the clock, the merged update waits on.
    const int readsBefore = clockReads;
    EXPECT_TRUE(QTest::qWaitFor([&] { return clockReads >= readsBefore + 2; }, 2000))
        << "waited 2 s for the viewer's timer to look at its clock twice";
    EXPECT_EQ(events, std::vector<std::string>{"viewport"});

    time += 15ms;
    EXPECT_TRUE(QTest::qWaitFor([this] { return events.size() >= 2; }, 2000))
        << "waited 2 s for the merged update once the interval ran out";
    EXPECT_EQ(events.back(), "viewport redraw"); // the redraw flag was OR-merged
    // The next request within the interval waits for its end alone and carries no redraw: the
    // two before were one notification, with nothing of them left over.
    time += 5ms;
    viewer.updateViewport(CChartViewer::Redraw::NotNeeded);
    time += 15ms;
    EXPECT_TRUE(QTest::qWaitFor([this] { return events.size() >= 3; }, 2000))
        << "waited 2 s for the next update once its interval ran out";
    EXPECT_EQ(events, (std::vector<std::string>{"viewport", "viewport redraw", "viewport"}));
}

TEST_F(ChartViewerTest, RequestFromTheNotificationHandlerWaitsForTheNextInterval) {
    int handled = 0;
    QObject::connect(&viewer, &CChartViewer::viewportChanged, &viewer, [&] {
        // Asks again on the first call alone; otherwise each notification would request the next
        // without end.
        if (++handled == 1) {
            viewer.updateViewport(CChartViewer::Redraw::Needed);
        }
    });
    pause();
    viewer.updateViewport(CChartViewer::Redraw::NotNeeded);
    // The request made inside the handler did not call the handler again from within itself.
    EXPECT_EQ(handled, 1);
    pause();
    EXPECT_TRUE(QTest::qWaitFor([&] { return handled == 2; }, 2000));
    EXPECT_EQ(events, (std::vector<std::string>{"viewport", "viewport redraw"}));
}

// Nobody sees the chart of a hidden or minimised window: the notification still comes (it keeps
// the scroll bar in line), without a redraw, and the redraw follows when the window shows again.
TEST_F(ChartViewerTest, AWindowOutOfSightHoldsItsRedrawsUntilItShowsAgain) {
    // Two ways to put the window out of sight, each with its way back, run through the same steps.
    struct Case {
        const char* what;
        std::function<void()> putAway;
        std::function<void()> bringBack;
    };
    const Case cases[] = {
        {"hidden", [this] { viewer.hide(); }, [this] { viewer.show(); }},
        {"minimised", [this] { viewer.setWindowState(Qt::WindowMinimized); },
         [this] { viewer.setWindowState(Qt::WindowNoState); }},
    };
    for (const Case& next : cases) {
        SCOPED_TRACE(next.what);
        events.clear();
        next.putAway();
        pause();
        // Each of the two requests follows a pause, so they are notified separately instead of
        // being merged, and both come without the redraw they asked for.
        viewer.updateViewport(CChartViewer::Redraw::Needed);
        pause();
        viewer.updateViewport(CChartViewer::Redraw::Needed);
        EXPECT_EQ(events, (std::vector<std::string>{"viewport", "viewport"}));
        events.clear();
        // The fixture's time stands still during the wait below, so without this step the interval
        // since the last update could still hold the redraw back.
        pause();
        next.bringBack();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !events.empty(); }, 2000));
        // The two withheld redraws come back as a single one.
        EXPECT_EQ(events, std::vector<std::string>{"viewport redraw"});
    }
}

TEST_F(ChartViewerTest, MouseMovesAreLimitedToOneIn10MillisecondsWithTheLatestPosition) {
    moveTo(QPoint(100, 50));
    // No time passes between these moves and the one before. Both are held, and 120 replaces 110
    // as the position to report.
    QTest::mouseMove(&viewer, QPoint(110, 50));
    QTest::mouseMove(&viewer, QPoint(120, 50));
    EXPECT_EQ(events, std::vector<std::string>{"move 100 in progress"});
    // The limit is over at exactly 10 ms.
    time += 10ms;
    EXPECT_TRUE(QTest::qWaitFor([this] { return events.size() == 2; }, 2000));
    EXPECT_EQ(events.back(), "move 120 in progress");
    // The flag is up during the notification, as the log shows, and down again afterwards.
    EXPECT_FALSE(viewer.isMouseMoveNotificationInProgress());
}

TEST_F(ChartViewerTest, MouseMoveOffThePlotAreaIsNotNotifiedButClampsThePlotAreaX) {
    // The plot area now starts at pixel 40, so pixel 10 is on the chart but left of the plot and
    // its x is raised to 40.
    viewer.setChart(makeChart(40));
    moveTo(QPoint(10, 50));
    EXPECT_EQ(viewer.plotAreaMouseX(), 40);
    moveTo(QPoint(300, PlotBottom + 10));
    EXPECT_EQ(viewer.plotAreaMouseX(), 300);
    EXPECT_TRUE(events.empty());
    // The bottom row belongs to the plot area, so this move is notified.
    moveTo(QPoint(300, PlotBottom));
    EXPECT_EQ(events, std::vector<std::string>{"move 300 in progress"});
}

// The dialog's wiring around a real scroll bar, as the dialog connects it.
class ViewportControlsTest : public ChartViewerTest {
protected:
    // The base set-up comes first, so its log connection is older and an entry is written before
    // the controls react to the same notification.
    void SetUp() override {
        ChartViewerTest::SetUp();
        QObject::connect(&viewer, &CChartViewer::viewportChanged, &viewer,
                         [this] { controls.OnChartViewportChanged(); });
        // Qt sends actionTriggered for actions on the bar, not when a program sets its value.
        // Updating the bar from the viewport therefore does not come back as another scroll.
        QObject::connect(&scrollBar, &QScrollBar::actionTriggered, &scrollBar,
                         [this](int action) { controls.OnHScroll(action); });
    }

    // The pause lets the request through at once, so on return the scroll bar already mirrors the
    // view.
    void update() {
        pause();
        viewer.updateViewport(CChartViewer::Redraw::Needed);
    }

    static constexpr int Span = ViewportControls::ScrollSpan;
    QScrollBar scrollBar{Qt::Horizontal};
    int drawCount = 0;
    // The controls get this through a callback, so a test can change it at any time; empty means
    // there is no sample yet.
    std::optional<double> newestSample;
    // Declared last, since it is built from the viewer and the bar and its callbacks use the two
    // members above.
    ViewportControls controls{viewer, scrollBar, [this] { ++drawCount; }, [this] { return newestSample; }};
};

TEST_F(ViewportControlsTest, ScrollBarMirrorsTheViewAndIsOffForTheWholeRange) {
    setView(0.3, 0.2);
    update();
    EXPECT_TRUE(scrollBar.isEnabled());
    // The page is rounded up, while the position below is rounded to the nearest unit.
    const int page = static_cast<int>(std::ceil(Span * 0.2));
    EXPECT_EQ(scrollBar.pageStep(), page);
    EXPECT_EQ(scrollBar.value(), static_cast<int>(Span * 0.3 + 0.5));
    // The maximum is Span - page + 1, so a thumb at the maximum covers the units up to and
    // including Span.
    EXPECT_EQ(scrollBar.maximum() + page - 1, Span);
    EXPECT_EQ(drawCount, 1);

    setView(0.0, 1.0);
    update();
    EXPECT_FALSE(scrollBar.isEnabled());
    // A disabled bar has nothing to scroll, so it draws no thumb.
    EXPECT_EQ(scrollBar.maximum(), scrollBar.minimum());

    pause();
    viewer.updateViewport(CChartViewer::Redraw::NotNeeded);
    // Still 2 after three updates: the one without a redraw updates the bar but does not draw.
    EXPECT_EQ(drawCount, 2);
}

// A view that follows a run stays at the end of a range that grows every tick; rounding its left
// edge would put the thumb a unit before the end on some ticks and at it on others.
TEST_F(ViewportControlsTest, TheThumbOfAViewAtTheEndStaysAtTheEndWhileTheRangeGrows) {
    viewer.viewport().updateFullRange(0, 60);
    for (int tick = 1; tick <= 50; ++tick) {
        SCOPED_TRACE(tick);
        // The small uneven part varies how far the range grows per tick, so the left edge falls on
        // different fractions of a bar unit.
        const double end = 60 + 0.1 * tick + 0.0003 * (tick % 7);
        viewer.viewport().updateFullRange(0, end);
        // A view of the last 60 units: at tick 50 the range ends at 65.0003, so the width is
        // 0.92307 and the left edge 0.07693.
        setView(1 - 60 / end, 60 / end);
        update();
        EXPECT_EQ(scrollBar.value(), scrollBar.maximum());
    }
}

TEST_F(ViewportControlsTest, ArrowStepIsATenthOfThePageAndAtLeastOne) {
    struct StepCase {
        int page, step;
    };
    // A tenth is cut to a whole number, 11 giving 1, and a page of 5, whose tenth would be 0,
    // still moves by 1.
    for (const StepCase row : {StepCase{5, 1}, StepCase{10, 1}, StepCase{11, 1}, StepCase{1000, 100}}) {
        SCOPED_TRACE(row.page);
        // Aims half a unit below the page, which rounding up turns into exactly that page; a tiny
        // floating-point error cannot tip it to a neighbour. The left edge at 0.5 leaves room to
        // step both ways.
        setView(0.5, (row.page - 0.5) / Span);
        update();
        ASSERT_EQ(scrollBar.pageStep(), row.page);
        const int start = scrollBar.value();

        pause();
        scrollBar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(scrollBar.value(), start + row.step);
        EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), static_cast<double>(start + row.step) / Span);

        pause();
        scrollBar.triggerAction(QAbstractSlider::SliderSingleStepSub);
        pause();
        scrollBar.triggerAction(QAbstractSlider::SliderSingleStepSub);
        // One step forward and two back end one step before the start.
        EXPECT_EQ(scrollBar.value(), start - row.step);
    }
}

TEST_F(ViewportControlsTest, PagesEndsAndThumbMoveTheView) {
    setView(0.4, 0.2);
    update();
    const int page = scrollBar.pageStep();
    const int start = scrollBar.value();

    pause();
    scrollBar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(scrollBar.value(), start + page);
    // The bar moves by whole units and its page was rounded up, so the new edge may be only close
    // to 0.4 + 0.2.
    EXPECT_NEAR(viewer.viewport().viewportLeft(), 0.6, 1e-8);

    pause();
    scrollBar.triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(viewer.viewport().viewportLeft(), 0.0);
    EXPECT_EQ(scrollBar.value(), 0);

    // To the end: the view ends at the newest data, and the bar shows it there.
    pause();
    scrollBar.triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft() + viewer.viewport().viewportWidth(), 1.0);
    EXPECT_EQ(scrollBar.value(), static_cast<int>(Span * viewer.viewport().viewportLeft() + 0.5));

    pause();
    // Imitates dragging the thumb: pressed, moved, released.
    scrollBar.setSliderDown(true);
    scrollBar.setSliderPosition(Span / 4);
    scrollBar.setSliderDown(false);
    // Span / 4 is an integer division, so the expected edge is worked out from the same whole unit
    // the thumb was put on.
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), static_cast<double>(Span / 4) / Span);
    EXPECT_EQ(scrollBar.value(), Span / 4);
}

TEST_F(ViewportControlsTest, ScrollCommandsMoveByATenthOfTheWidthAndAlwaysRedraw) {
    // With a width of 0.2 a step is 0.02, so 0.05 goes to 0.03. From 0.01 and 0.79 less than a
    // step is left, and the view stops at 0 and at 0.8.
    struct ScrollCase {
        const char* name;
        bool right;
        double left, expectedLeft;
    };
    for (const ScrollCase row :
         {ScrollCase{"LeftByATenth", false, 0.05, 0.03}, ScrollCase{"LeftToTheStart", false, 0.01, 0},
          ScrollCase{"LeftAtTheStart", false, 0, 0}, ScrollCase{"RightByATenth", true, 0.75, 0.77},
          ScrollCase{"RightToTheEnd", true, 0.79, 0.8}, ScrollCase{"RightAtTheEnd", true, 0.8, 0.8}}) {
        SCOPED_TRACE(row.name);
        setView(row.left, 0.2);
        events.clear();
        pause();
        row.right ? controls.OnScrollRight() : controls.OnScrollLeft();
        EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), row.expectedLeft);
        // One redraw even where the view was already at the end and did not move.
        EXPECT_EQ(events, std::vector<std::string>{"viewport redraw"});
    }
}

TEST_F(ViewportControlsTest, ZoomInStopsAtTheTenSecondLimitAndStillRedraws) {
    viewer.viewport().setZoomInWidthLimit(0.1);
    setView(0.44, 0.12);
    pause();
    controls.OnZoomIn();
    // A zoom step divides by 1.5, and 0.12 / 1.5 = 0.08 is below the limit, so the width stops at
    // 0.1. The middle stays at 0.5, which puts the left edge at 0.45.
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportWidth(), 0.1);
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), 0.45);
    pause();
    controls.OnZoomIn();
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportWidth(), 0.1);
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), 0.45);

    pause();
    controls.OnZoomOut();
    // Zooming out multiplies by the same 1.5, again about 0.5: the left edge is 0.5 - 0.075 =
    // 0.425.
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportWidth(), 0.15);
    EXPECT_DOUBLE_EQ(viewer.viewport().viewportLeft(), 0.425);
    EXPECT_EQ(drawCount, 3);
}

// The zoom commands zoom about the middle of the view, but a view that shows the newest sample (one
// that follows the run) and a view that would reach past it (the first minute of a run, whose
// range runs ahead of the data) end at it instead, or start with the data, so the data stay in
// sight. The range here is 0 to 100 s.
TEST_F(ViewportControlsTest, ZoomKeepsTheNewestDataInSightWhileTheyDoNotFillTheRange) {
    // The newest sample is a value in the range, while the edges and widths are fractions of it:
    // 70 is the position 0.7.
    struct ZoomCase {
        const char* name;
        std::optional<double> newest;
        double left, width;
        double expectedLeft, expectedWidth;
    };
    // In the first row a view ending at 0.09 would start before 0, so it starts at 0. In the
    // second the view reached 0.9 and now ends at 0.7, starting at 0.7 - 0.4 = 0.3. In the fourth
    // the newest sample, at 0.9, is out of the view from 0 to 0.5, so the middle at 0.25 is kept.
    const ZoomCase cases[] = {
        {"FirstSecondsStartTheView", 9.0, 0.0, 1.0, 0.0, 1.0 / 1.5},
        {"ViewPastTheNewestEndsAtIt", 70.0, 0.3, 0.6, 0.3, 0.4},
        {"FollowingViewKeepsTheNewestAtItsRightEdge", 90.0, 0.0, 1.0, 0.9 - 1.0 / 1.5, 1.0 / 1.5},
        {"AwayFromTheNewestZoomsAboutTheMiddle", 90.0, 0.0, 0.5, 0.25 - 0.5 / 3, 0.5 / 1.5},
        {"NoSampleZoomsAboutTheMiddle", std::nullopt, 0.0, 1.0, (1.0 - 1.0 / 1.5) / 2, 1.0 / 1.5},
    };
    for (const ZoomCase& row : cases) {
        SCOPED_TRACE(row.name);
        newestSample = row.newest;
        setView(row.left, row.width);
        pause();
        controls.OnZoomIn();
        EXPECT_NEAR(viewer.viewport().viewportLeft(), row.expectedLeft, 1e-12);
        EXPECT_NEAR(viewer.viewport().viewportWidth(), row.expectedWidth, 1e-12);
    }
}

TEST_F(ViewportControlsTest, ZoomOutOfTheWholeRangeChangesNothingButRedraws) {
    pause();
    controls.OnZoomOut();
    EXPECT_EQ(viewer.viewport().viewportLeft(), 0.0);
    EXPECT_EQ(viewer.viewport().viewportWidth(), 1.0);
    // The bar was not updated before in this test, so its state comes from the notification this
    // command sent.
    EXPECT_FALSE(scrollBar.isEnabled());
    EXPECT_EQ(drawCount, 1);
}

TEST_F(ViewportControlsTest, ZoomWithoutAChartDoesNothing) {
    viewer.setChart(nullptr);
    // The viewport belongs to the viewer and not to the chart, so it can still be set and read
    // without one.
    setView(0.3, 0.5);
    pause();
    controls.OnZoomIn();
    EXPECT_EQ(viewer.viewport().viewportWidth(), 0.5);
    EXPECT_TRUE(events.empty());
}

} // namespace
