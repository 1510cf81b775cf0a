// A chart drawn over the picture of the one before it must come out exactly as a chart drawn
// whole: the window may only save work, never show something a full redraw would not.
#include "ChartTestSeries.h"
#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripChart.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/viewer/CChartViewer.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A run as the window holds it while its view stands still: samples from time 0 at a fixed
// interval, viewed from 0 to ViewEnd.
constexpr double ViewEnd = 60.0;

struct GrowingRun {
    double interval = 0.0;
    std::vector<double> times;
    std::vector<double> values;

    void append(std::initializer_list<double> newValues) {
        for (double value : newValues) {
            times.push_back(double(times.size()) * interval);
            values.push_back(value);
        }
    }
    SeriesView view() const { return {times.data(), values.data(), int(values.size())}; }
};

constexpr double T = SeriesView::NoValue; // a timeout

// Replies that wander between 20 and 30 ms, deterministically.
std::vector<double> replies(int count, int seed) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(25.0 + 5.0 * std::sin(0.7 * (i + seed)) * std::cos(0.13 * (i * seed + 1)));
    }
    return values;
}

void appendAll(GrowingRun& run, const std::vector<double>& values) {
    for (double value : values) {
        run.append({value});
    }
}

// The pixels where two images differ: how many, and the first.
std::string differences(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size()) {
        return "sizes differ";
    }
    int count = 0;
    QPoint first;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y) && count++ == 0) {
                first = QPoint(x, y);
            }
        }
    }
    if (count == 0) {
        return {};
    }
    return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first.x()) + ", " +
           std::to_string(first.y()) + ")";
}

enum class Expect { Strip, Whole, Nothing };

struct Step {
    const char* what;
    std::vector<double> appended;
    Expect expect;
};

struct RenderOverCase {
    const char* name;
    double interval;
    QSize size;
    std::vector<Step> steps;
    friend void PrintTo(const RenderOverCase& row, std::ostream* out) { *out << row.name; }
};

std::vector<RenderOverCase> cases() {
    const QSize size(700, 260);
    // Dense: 10 ms samples, a dozen to a pixel column, drawn as column spans. Sparse: 1 s
    // samples, eleven pixels apart, drawn as anti-aliased segments.
    std::vector<RenderOverCase> all;
    for (const auto& [name, interval, batch] :
         {std::tuple{"dense", 0.01, 10}, std::tuple{"sparse", 1.0, 1}}) {
        all.push_back({name,
                       interval,
                       size,
                       {
                           {"replies in the scale", replies(batch, 1), Expect::Strip},
                           {"nothing new", {}, Expect::Nothing},
                           {"the first timeout brings the band layer",
                            std::vector<double>(std::size_t(batch), T), Expect::Whole},
                           {"the band goes on", std::vector<double>(std::size_t(batch), T), Expect::Strip},
                           {"a lone reply between timeouts", {22.0, T, T}, Expect::Strip},
                           {"replies end the band", replies(batch, 2), Expect::Strip},
                           {"a spike rescales the y axis", {95.0}, Expect::Whole},
                           {"a reply under the old top", {40.0}, Expect::Strip},
                           {"many replies at once", replies(40 * batch, 3), Expect::Strip},
                       }});
    }
    return all;
}

class RenderOverTest : public ::testing::TestWithParam<RenderOverCase> {};

TEST_P(RenderOverTest, EachStepLooksAsIfDrawnWhole) {
    const RenderOverCase& run = GetParam();
    GrowingRun series{run.interval, {}, {}};
    appendAll(series, replies(int(12.0 / run.interval), 0));
    auto recycler = std::make_shared<ImageRecycler>();
    auto shown = renderedPlot(series.view(), 0.0, ViewEnd, run.size, recycler);
    for (const Step& step : run.steps) {
        SCOPED_TRACE(step.what);
        appendAll(series, step.appended);
        auto chart = RoundTripPlot::make(series.view(), 0.0, ViewEnd, run.size, recycler);
        const QRect drawn = ChartRenderer::renderOver(*chart, *shown);
        const auto whole = renderedPlot(series.view(), 0.0, ViewEnd, run.size);
        EXPECT_EQ(differences(chart->image(), whole->image()), "");
        switch (step.expect) {
        case Expect::Strip: {
            // The columns from the point before the appended ones to the last of them, and the
            // reach of the two-pixel line on either side.
            const double pixelsPerSecond = (run.size.width() - 1) / ViewEnd;
            const double newest = double(step.appended.size() + 1) * run.interval * pixelsPerSecond;
            EXPECT_FALSE(drawn.isEmpty());
            EXPECT_LE(drawn.width(), int(std::ceil(newest)) + 2 * 6 + 2)
                << "more was drawn than the newest points";
            break;
        }
        case Expect::Whole:
            EXPECT_EQ(drawn, QRect(QPoint(0, 0), run.size));
            break;
        case Expect::Nothing:
            EXPECT_TRUE(drawn.isEmpty());
            break;
        }
        shown = std::move(chart);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RenderOverTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderOverChanges, ChartsThatDifferInMoreThanTheirPointsAreDrawnWhole) {
    GrowingRun series{0.1, {}, {}};
    appendAll(series, replies(200, 0));
    const QSize size(500, 200);
    struct Case {
        const char* what;
        double viewStart;
        double viewEnd;
        QSize size;
    };
    for (const Case& next : {Case{"the view scrolls", 0.1, ViewEnd + 0.1, size},
                             Case{"the window grows", 0.0, ViewEnd, QSize(501, 200)}}) {
        SCOPED_TRACE(next.what);
        auto shown = renderedPlot(series.view(), 0.0, ViewEnd, size);
        auto chart = RoundTripPlot::make(series.view(), next.viewStart, next.viewEnd, next.size);
        EXPECT_EQ(ChartRenderer::renderOver(*chart, *shown), QRect(QPoint(0, 0), next.size));
        const auto whole = renderedPlot(series.view(), next.viewStart, next.viewEnd, next.size);
        EXPECT_EQ(differences(chart->image(), whole->image()), "");
    }
}

// Replies far from any band change only the rows that the line reaches there: between their lowest
// and highest value, the line from the point before them, and its width. A spike at the start
// holds the scale at 0 to 100, so that replies take a band of the plot's rows.
TEST(RenderOverChanges, RepliesRedrawOnlyTheRowsTheyReach) {
    const QSize size(700, 260);
    struct Case {
        const char* what;
        double interval;
        std::vector<double> last;     // the newest points shown before
        std::vector<double> appended; // the points the next chart adds
        double lowest;                // the rows that may change: of these values,
        double highest;               // the line's width and square cap added
        double newLastValue = NAN;    // a newest point whose value changes, instead of new ones
    };
    const Case cases[] = {
        {"dense replies", 0.01, {}, replies(10, 4), 20.0, 30.0},
        {"sparse replies", 1.0, {}, replies(1, 4), 20.0, 30.0},
        // The line from 80 down to the last point shown crosses the strip's first columns.
        {"after a jump", 1.0, {80.0, 25.0}, {25.0}, 25.0, 80.0},
        // A peak: the line's cap and smoothed edge reach above the newest point.
        {"a peak", 1.0, {25.0}, {60.0}, 25.0, 60.0},
        // Not what a run does, but what a chart may do: the old peak must go.
        {"a peak taken back", 1.0, {25.0, 60.0}, {}, 25.0, 60.0, 30.0},
    };
    for (const Case& next : cases) {
        SCOPED_TRACE(next.what);
        GrowingRun series{next.interval, {}, {}};
        series.append({95.0});
        appendAll(series, replies(int(12.0 / next.interval), 0));
        appendAll(series, next.last);
        auto shown = renderedPlot(series.view(), 0.0, ViewEnd, size);
        appendAll(series, next.appended);
        if (!std::isnan(next.newLastValue)) {
            series.values.back() = next.newLastValue;
        }
        auto chart = RoundTripPlot::make(series.view(), 0.0, ViewEnd, size);
        const QRect drawn = ChartRenderer::renderOver(*chart, *shown);
        EXPECT_EQ(differences(chart->image(), renderedPlot(series.view(), 0.0, ViewEnd, size)->image()), "");
        const double rowsPerMillisecond = (chart->plotAreaBottom() - chart->plotAreaTop()) /
                                          (chart->yAxis().upperLimit() - chart->yAxis().lowerLimit());
        EXPECT_FALSE(drawn.isEmpty());
        EXPECT_LE(drawn.height(),
                  int(std::ceil((next.highest - next.lowest) * rowsPerMillisecond)) + 2 * 6 + 2)
            << "more rows were drawn than the line reaches";
    }
}

// The window during a run whose view stands still, drawn as the dialog draws it: a viewport
// update whose notification draws the chart, and the cursor moved by the pointer and the keys.
class RenderOverWindow : public ::testing::Test {
protected:
    static constexpr QSize Size{600, 240};

    void SetUp() override {
        viewer.setClock([this] { return now += std::chrono::milliseconds(50); });
        viewer.resize(Size);
        viewer.viewport().updateFullRange(0.0, ViewEnd);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        viewer.installEventFilter(&recorder);
        QObject::connect(&viewer, &CChartViewer::viewportChanged, &viewer, [this] {
            if (viewer.chartNeedsRedraw()) {
                chart.drawChart(viewer, series.view(), Size);
            }
        });
        QObject::connect(&viewer, &CChartViewer::mouseMovePlotArea, &viewer,
                         [this] { chart.OnChartMouseMovePlotArea(viewer, series.view()); });
        QObject::connect(
            &viewer, &CChartViewer::cursorKeyPressed, &viewer,
            [this](CChartViewer::CursorKey key) { chart.moveCursor(viewer, series.view(), key); });
        appendAll(series, replies(150, 0));
        viewer.updateViewport(CChartViewer::Redraw::Needed);
        QApplication::processEvents();
    }

    // What a full redraw with the current cursor shows.
    QImage drawnAfresh() const {
        QImage expected = renderedPlot(series.view(), 0.0, ViewEnd, Size)->image().copy();
        QPainter cursor(&expected);
        cursor.drawImage(0, 0, viewer.currentChart()->overlay());
        cursor.end();
        return expected;
    }

    // What the window's backing store holds.
    QImage shown() {
        return viewer.screen()
            ->grabWindow(viewer.winId())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .copy(QRect(QPoint(0, 0), Size));
    }

    static int pixelCount(const QRegion& region) {
        int count = 0;
        for (const QRect& rect : region) {
            count += rect.width() * rect.height();
        }
        return count;
    }

    struct PaintRecorder : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                painted += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } recorder;
    CChartViewer viewer;
    RoundTripChart chart;
    GrowingRun series{0.1, {}, {}};
    std::chrono::steady_clock::time_point now{};
};

// Each redraw repaints only the strip at the newest points and the cursor that follows them,
// and what the window shows afterwards is the whole chart drawn afresh.
TEST_F(RenderOverWindow, RepaintsTheNewestPointsAndTheCursorOnly) {
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        recorder.painted = QRegion();
        const QRegion cursorBefore = viewer.currentChart()->overlayDrawn();
        appendAll(series, replies(1, tick + 7));
        viewer.updateViewport(CChartViewer::Redraw::Needed);
        QApplication::processEvents();
        const QRegion cursor = viewer.currentChart()->overlayDrawn();
        ASSERT_FALSE(recorder.painted.isEmpty());
        EXPECT_LT(recorder.painted.boundingRect().width(), Size.width() / 3);
        EXPECT_EQ(cursor.subtracted(recorder.painted), QRegion()) << "the cursor moved with the newest";
        EXPECT_EQ(cursorBefore.subtracted(recorder.painted), QRegion()) << "the cursor left its place";
        EXPECT_EQ(differences(shown(), drawnAfresh()), "");
    }
}

// Moving the cursor with the pointer or the keys repaints where it was and where it is: its line,
// dot and labels, a few per cent of the chart, not the box around them, a strip the height of the
// chart as wide as a label.
TEST_F(RenderOverWindow, ACursorMoveRepaintsTheOldAndTheNewCursorOnly) {
    // The samples fill the left quarter of the plot area, the cursor starts at the newest.
    const XYChart& drawn = *viewer.currentChart();
    const QRect plot(QPoint(drawn.plotAreaLeft(), drawn.plotAreaTop()),
                     QPoint(drawn.plotAreaRight(), drawn.plotAreaBottom()));
    struct Move {
        const char* what;
        std::function<void()> move;
    };
    const std::vector<Move> moves = {
        {"pointer onto the samples",
         [&] { QTest::mouseMove(&viewer, QPoint(plot.left() + 100, plot.top() + 40)); }},
        {"pointer further left",
         [&] { QTest::mouseMove(&viewer, QPoint(plot.left() + 30, plot.top() + 60)); }},
        {"key to the previous sample", [&] { QTest::keyClick(&viewer, Qt::Key_Left); }},
        {"key to the last sample", [&] { QTest::keyClick(&viewer, Qt::Key_End); }},
    };
    for (const Move& next : moves) {
        SCOPED_TRACE(next.what);
        recorder.painted = QRegion();
        const QRegion cursorBefore = viewer.currentChart()->overlayDrawn();
        next.move();
        QApplication::processEvents();
        const QRegion cursor = viewer.currentChart()->overlayDrawn();
        ASSERT_NE(cursor, cursorBefore) << "the cursor moved";
        EXPECT_EQ(cursor.united(cursorBefore).subtracted(recorder.painted), QRegion());
        EXPECT_LT(pixelCount(recorder.painted), Size.width() * Size.height() / 20);
        EXPECT_EQ(differences(shown(), drawnAfresh()), "") << "no trace of the cursor before";
    }
}

} // namespace
