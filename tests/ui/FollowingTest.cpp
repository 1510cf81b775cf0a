#include "DialogTestSupport.h"
#include "chart/render/XYChart.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/ValuePlacement.h"
#include "chart/viewer/CChartViewer.h"
#include "ui/DialogActions.h"

#include <QAction>
#include <QWheelEvent>
#include <algorithm>
#include <span>

// A view that shows the newest sample keeps it at its right edge through zooms with the keys and
// the wheel; Ctrl+End brings a view back there. Driven with real key and wheel events on a run
// against loopback.
namespace {

constexpr int RunTimeoutMs = 15000;
constexpr int Samples = 300;

class FollowingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!canSendIcmp()) {
            GTEST_SKIP() << "needs root or this group inside net.ipv4.ping_group_range";
        }
        dialog = std::make_unique<CVardeloDlg>(
            QStringList{"-i", "10", "-n", QString::number(Samples), "127.0.0.1"});
        showAndActivate(*dialog);
        chart = controlOf<CChartViewer>(*dialog, "chartViewer");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return labelText(*dialog, "statusLabel") == " Stopped"; }, RunTimeoutMs));
        ASSERT_EQ(dialog->sampleSeries().sampleCount, Samples);
        // The last tick's samples reach the chart with its next redraw.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chart->chartNeedsRedraw(); }, StateLimitMs));
        newest = dialog->sampleSeries().sampleTimes[Samples - 1];
        // The run is three seconds long; the views below are narrower than that.
        chart->viewport().setZoomInWidthLimit(0.001);
    }

    // The x values at the view's edges.
    double viewStart() const {
        return chart->viewport().valueAtViewportPosition(chart->viewport().viewportLeft());
    }
    double viewEnd() const {
        const ViewPortManager& viewport = chart->viewport();
        return viewport.valueAtViewportPosition(viewport.viewportLeft() + viewport.viewportWidth());
    }

    void setView(double start, double seconds) {
        ViewPortManager& viewport = chart->viewport();
        const double span = viewport.fullRangeMaximum() - viewport.fullRangeMinimum();
        viewport.setViewportWidth(seconds / span);
        viewport.setViewportLeft(viewport.viewportPositionOfValue(start));
        chart->updateViewport(CChartViewer::Redraw::Needed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chart->chartNeedsRedraw(); }, StateLimitMs));
    }

    void turnWheel(int delta, int x) {
        const QPointF position(x, chart->height() / 2);
        QWheelEvent wheel(position, chart->mapToGlobal(position), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &wheel);
    }

    std::unique_ptr<CVardeloDlg> dialog;
    CChartViewer* chart = nullptr;
    double newest = 0.0;
};

TEST_F(FollowingTest, CtrlEndBringsTheViewToTheNewestSampleAtItsWidth) {
    setView(0.5, 1.2);
    QTest::keyClick(controlOf<QWidget>(*dialog, "hostEdit"), Qt::Key_End, Qt::ControlModifier);
    EXPECT_NEAR(viewEnd(), newest, 1e-6);
    EXPECT_NEAR(viewEnd() - viewStart(), 1.2, 1e-6);
}

struct ZoomCase {
    const char* name;
    Qt::Key key; // Qt::Key_unknown: the wheel
    Qt::KeyboardModifiers modifiers;
    int wheelDelta;
    double spanAfter; // seconds, from a view of 1.2 s
};

void PrintTo(const ZoomCase& row, std::ostream* out) {
    *out << row.name;
}

class FollowingZoomTest : public FollowingTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(FollowingZoomTest, AFollowingViewKeepsTheNewestSampleAtItsRightEdge) {
    const ZoomCase& row = GetParam();
    setView(newest - 1.2, 1.2);
    if (row.key == Qt::Key_unknown) {
        // Left of the centre: a zoom that kept the point under the pointer would pull the right
        // edge away from the newest sample.
        turnWheel(row.wheelDelta, chart->width() / 4);
    } else {
        QTest::keyClick(controlOf<QWidget>(*dialog, "hostEdit"), row.key, row.modifiers);
    }
    EXPECT_NEAR(viewEnd() - viewStart(), row.spanAfter, 1e-3);
    EXPECT_NEAR(viewEnd(), newest, 1e-6);
    EXPECT_TRUE(chart->viewport().reachesValue(newest));
}

const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;

INSTANTIATE_TEST_SUITE_P(
    Zooms, FollowingZoomTest,
    ::testing::Values(ZoomCase{"CtrlShiftPlus", Qt::Key_Plus, Ctrl | Qt::ShiftModifier, 0, 0.8},
                      ZoomCase{"CtrlUp", Qt::Key_Up, Ctrl, 0, 0.8},
                      ZoomCase{"CtrlMinus", Qt::Key_Minus, Ctrl, 0, 1.8},
                      ZoomCase{"WheelForward", Qt::Key_unknown, {}, 120, 1.2 / 1.1},
                      ZoomCase{"WheelBack", Qt::Key_unknown, {}, -120, 1.2 * 1.1}),
    [](const ::testing::TestParamInfo<ZoomCase>& info) { return std::string(info.param.name); });

// Away from the newest sample the keys zoom about the centre and the wheel about the pointer.
TEST_F(FollowingTest, AViewAwayFromTheNewestSampleZoomsAsBefore) {
    setView(1.0, 1.2);
    QTest::keyClick(controlOf<QWidget>(*dialog, "hostEdit"), Qt::Key_Plus, Ctrl | Qt::ShiftModifier);
    EXPECT_NEAR((viewStart() + viewEnd()) / 2, 1.6, 0.01);
    EXPECT_NEAR(viewEnd() - viewStart(), 0.8, 1e-3);

    setView(1.0, 1.2);
    const double underPointer = chart->viewport().valueAtViewportPosition(
        chart->viewport().viewportLeft() + chart->viewport().viewportWidth() * (chart->width() / 4) /
                                               double(chart->currentChart()->plotAreaRight()));
    turnWheel(120, chart->width() / 4);
    const double underPointerAfter = chart->viewport().valueAtViewportPosition(
        chart->viewport().viewportLeft() + chart->viewport().viewportWidth() * (chart->width() / 4) /
                                               double(chart->currentChart()->plotAreaRight()));
    EXPECT_NEAR(underPointerAfter, underPointer, 0.01);
    EXPECT_LT(viewEnd(), newest - 0.5);
}

// The background menu's scale entries, on the same run: off at first, and each redraws the chart
// at once. Loopback replies take no whole millisecond, so the logarithmic axis starts at 1 ms.
TEST_F(FollowingTest, TheScaleEntriesOfTheMenuRedrawTheChart) {
    auto* typical = dialog->findChild<QAction*>("typicalScaleAction");
    auto* logarithmic = dialog->findChild<QAction*>("logarithmicScaleAction");
    ASSERT_NE(typical, nullptr);
    ASSERT_NE(logarithmic, nullptr);
    EXPECT_EQ(typical->text(), DialogActions::TypicalScaleText);
    EXPECT_EQ(logarithmic->text(), DialogActions::LogarithmicScaleText);
    EXPECT_FALSE(typical->isChecked());
    EXPECT_FALSE(logarithmic->isChecked());
    auto firstLabel = [&] {
        const Axis& axis = chart->currentChart()->yAxis();
        return axis.labelledTicks().empty() ? QString() : axis.label(axis.labelledTicks().front());
    };
    const double linearTop = chart->currentChart()->yAxis().upperLimit();

    logarithmic->trigger();
    EXPECT_TRUE(logarithmic->isChecked());
    EXPECT_EQ(firstLabel(), "1");
    EXPECT_EQ(chart->currentChart()->yAxis().lowerLimit(), 0.0) << "the logarithm of 1 ms";

    logarithmic->trigger();
    typical->trigger();
    EXPECT_TRUE(typical->isChecked());
    // The chart of the run's samples with the typical scale, as the window's is made.
    const XYChart& shown = *chart->currentChart();
    PlotOptions typicalOptions;
    typicalOptions.scale = PlotOptions::ValueScale::Typical;
    const SeriesView samples = dialog->sampleSeries().view();
    auto expected = RoundTripPlot::make(samples, viewStart(), viewEnd(), QSize(shown.width(), shown.height()),
                                        nullptr, 1.0, typicalOptions);
    expected->layout();
    EXPECT_EQ(shown.yAxis(), expected->yAxis()) << "the samples' typical scale";
    // On a busy machine a few loopback replies can take far longer than the rest: only replies
    // alike, whose 99th percentile is their highest, keep the scale of their highest.
    const std::span<const double> values(samples.sampleValues, std::size_t(samples.sampleCount));
    const double highest = *std::max_element(values.begin(), values.end(), [](double a, double b) {
        return (a == SeriesView::NoValue ? -1.0 : a) < (b == SeriesView::NoValue ? -1.0 : b);
    });
    if (typicalHigh(values, SeriesView::NoValue) == highest) {
        EXPECT_EQ(shown.yAxis().upperLimit(), linearTop) << "replies alike: the same scale";
    }
}

} // namespace
