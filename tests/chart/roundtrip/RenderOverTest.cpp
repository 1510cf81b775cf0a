// A chart drawn over the picture of the one before it must come out exactly as a chart drawn
// whole: the window may only save work, never show something a full redraw would not.
#include "ChartTestSeries.h"
#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripChart.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/viewer/CChartViewer.h"

#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <algorithm>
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

// Whether the chart draws smoke: a case meant for it must not pass by drawing the line.
bool drawsSmoke(const XYChart& chart) {
    for (int z = 0; z < chart.layerCount(); ++z) {
        const Layer& layer = chart.layerByZ(z);
        if (layer.kind() == Layer::Kind::Spread &&
            static_cast<const SpreadLayer&>(layer).look() == SpreadLayer::Look::Smoke) {
            return true;
        }
    }
    return false;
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
    PlotOptions::Spread spread = PlotOptions::Spread::Hidden;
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
    // Eight samples a column, drawn as smoke: a column's summary changes as its samples come.
    all.push_back({"smoke",
                   0.01,
                   size,
                   {
                       {"replies in the scale", replies(10, 1), Expect::Strip},
                       {"nothing new", {}, Expect::Nothing},
                       {"the first timeout brings the band layer", std::vector<double>(10, T), Expect::Whole},
                       {"the band goes on", std::vector<double>(10, T), Expect::Strip},
                       {"a lone reply between timeouts", {22.0, T, T}, Expect::Strip},
                       {"replies end the band", replies(10, 2), Expect::Strip},
                       {"a spike rescales the y axis", std::vector<double>(10, 95.0), Expect::Whole},
                       {"a reply under the old top", {40.0}, Expect::Strip},
                       {"many replies at once", replies(400, 3), Expect::Strip},
                   },
                   PlotOptions::Spread::Shown});
    return all;
}

class RenderOverTest : public ::testing::TestWithParam<RenderOverCase> {};

TEST_P(RenderOverTest, EachStepLooksAsIfDrawnWhole) {
    const RenderOverCase& run = GetParam();
    GrowingRun series{run.interval, {}, {}};
    appendAll(series, replies(int(12.0 / run.interval), 0));
    auto recycler = std::make_shared<ImageRecycler>();
    PlotOptions options;
    options.spread = run.spread;
    auto shown = renderedPlot(series.view(), 0.0, ViewEnd, run.size, recycler, options);
    for (const Step& step : run.steps) {
        SCOPED_TRACE(step.what);
        appendAll(series, step.appended);
        auto chart = RoundTripPlot::make(series.view(), 0.0, ViewEnd, run.size, recycler, 1.0, options);
        const QRect drawn = ChartRenderer::renderOver(*chart, *shown).drawn.boundingRect();
        const auto whole = renderedPlot(series.view(), 0.0, ViewEnd, run.size, nullptr, options);
        EXPECT_EQ(differences(chart->image(), whole->image()), "");
        EXPECT_EQ(drawsSmoke(*chart), run.spread == PlotOptions::Spread::Shown);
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
        EXPECT_EQ(ChartRenderer::renderOver(*chart, *shown).drawn, QRegion(QRect(QPoint(0, 0), next.size)));
        const auto whole = renderedPlot(series.view(), next.viewStart, next.viewEnd, next.size);
        EXPECT_EQ(differences(chart->image(), whole->image()), "");
    }
}

// The region a widget was painted in, as its paint events give it.
struct PaintRecorder : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

int pixelCount(const QRegion& region) {
    int count = 0;
    for (const QRect& rect : region) {
        count += rect.width() * rect.height();
    }
    return count;
}

// A view that follows a run moves on by whole pixels: the picture drawn before moves with it and
// only what the move uncovers, the newest points, the time labels and the y labels are drawn. The
// plot is 960 pixels wide for a 60 s view, a sixteenth of a second a pixel; samples every 10 ms.
namespace moving {
constexpr QSize Size(961, 260);
constexpr double Pixel = 60.0 / 960;
constexpr double OldStart = 40.0;
constexpr double OldEnd = OldStart + ViewEnd;

enum class AtTheSeam { Band, Gap };

struct MoveCase {
    const char* name;
    int pixels;
    AtTheSeam seam;
    // Shown: six samples a column, drawn as smoke.
    PlotOptions::Spread spread = PlotOptions::Spread::Hidden;
};

PlotOptions withSpread(PlotOptions::Spread spread) {
    PlotOptions options;
    options.spread = spread;
    return options;
}

// Samples from 0 to the end of the moved view. Where the picture before ended (the seam), a
// second of timeouts on either side, or no samples for half a second on either side; a spike
// early in both views holds the y scale.
GrowingRun runAcrossTheSeam(AtTheSeam seam, double end) {
    GrowingRun run{0.01, {}, {}};
    const std::vector<double> wander = replies(int(end / 0.01) + 1, 5);
    for (int i = 0; double(i) * 0.01 <= end + 1e-9; ++i) {
        const double time = double(i) * 0.01;
        if (seam == AtTheSeam::Gap && std::fabs(time - OldEnd) < 0.5) {
            continue;
        }
        double value = wander[std::size_t(i)];
        if (seam == AtTheSeam::Band && std::fabs(time - OldEnd) < 1.0) {
            value = T;
        }
        if (std::fabs(time - (OldStart + 10.0)) < 0.005) {
            value = 80.0;
        }
        run.times.push_back(time);
        run.values.push_back(value);
    }
    return run;
}

// The samples up to time.
SeriesView upTo(const GrowingRun& run, double time) {
    SeriesView view = run.view();
    view.sampleCount =
        int(std::upper_bound(run.times.begin(), run.times.end(), time + 1e-9) - run.times.begin());
    return view;
}

class PictureMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(PictureMoveTest, AMovedPictureCompletedIsTheViewDrawnWhole) {
    const MoveCase& move = GetParam();
    const PlotOptions options = withSpread(move.spread);
    const double newStart = OldStart + move.pixels * Pixel;
    const GrowingRun run = runAcrossTheSeam(move.seam, newStart + ViewEnd);
    auto recycler = std::make_shared<ImageRecycler>();
    auto shown = renderedPlot(upTo(run, OldEnd), OldStart, OldEnd, Size, recycler, options);
    const SeriesView newest = upTo(run, newStart + ViewEnd);
    auto chart = RoundTripPlot::make(newest, newStart, newStart + ViewEnd, Size, recycler, 1.0, options);
    const PictureUpdate update = ChartRenderer::renderOver(*chart, *shown);
    const auto whole = renderedPlot(newest, newStart, newStart + ViewEnd, Size, nullptr, options);
    ASSERT_EQ(whole->yAxis(), chart->yAxis()) << "the y scale holds";
    ASSERT_EQ(drawsSmoke(*chart), move.spread == PlotOptions::Spread::Shown);
    EXPECT_EQ(differences(chart->image(), whole->image()), "");
    const QRect plot(QPoint(chart->plotAreaLeft(), chart->plotAreaTop()),
                     QPoint(chart->plotAreaRight(), chart->plotAreaBottom()));
    if (move.pixels >= plot.width() - 1) {
        EXPECT_EQ(update.moved, 0);
        EXPECT_EQ(update.drawn, QRegion(QRect(QPoint(0, 0), Size)));
        return;
    }
    EXPECT_EQ(update.moved, move.pixels);
    EXPECT_EQ(update.movedArea, plot);
    // Of the plot, the uncovered strip with the newest points and the labels' columns at its left.
    const int plotPixelsDrawn = pixelCount(update.drawn.intersected(plot));
    const double seamGap = move.seam == AtTheSeam::Band ? 1.0 : 0.5;
    const int newColumns = move.pixels + int(std::ceil(seamGap / Pixel)) + 2 * 6 + 2;
    EXPECT_LE(plotPixelsDrawn, (newColumns + 80) * plot.height());
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, PictureMoveTest,
    ::testing::Values(MoveCase{"band_1", 1, AtTheSeam::Band}, MoveCase{"gap_1", 1, AtTheSeam::Gap},
                      MoveCase{"band_3", 3, AtTheSeam::Band}, MoveCase{"gap_3", 3, AtTheSeam::Gap},
                      MoveCase{"band_40", 40, AtTheSeam::Band}, MoveCase{"gap_40", 40, AtTheSeam::Gap},
                      MoveCase{"band_wider_than_the_plot", 1000, AtTheSeam::Band},
                      MoveCase{"gap_wider_than_the_plot", 1000, AtTheSeam::Gap},
                      MoveCase{"smoke_band_1", 1, AtTheSeam::Band, PlotOptions::Spread::Shown},
                      MoveCase{"smoke_gap_3", 3, AtTheSeam::Gap, PlotOptions::Spread::Shown},
                      MoveCase{"smoke_band_40", 40, AtTheSeam::Band, PlotOptions::Spread::Shown},
                      MoveCase{"smoke_wider_than_the_plot", 1000, AtTheSeam::Band,
                               PlotOptions::Spread::Shown}),
    [](const auto& info) { return std::string(info.param.name); });

// A spike among the newest points of a moved view changes the y scale: everything moves on the
// plot, and the chart is drawn whole.
TEST(PictureMove, AYScaleChangeInTheMiddleOfScrollingDrawsTheWholeChart) {
    GrowingRun run = runAcrossTheSeam(AtTheSeam::Band, OldEnd);
    auto shown = renderedPlot(run.view(), OldStart, OldEnd, Size);
    for (int i = 1; i <= 3; ++i) {
        run.append({i == 2 ? 300.0 : 25.0});
        run.times.back() = OldEnd + 0.01 * i;
    }
    const double newStart = OldStart + 1 * Pixel;
    auto chart = RoundTripPlot::make(run.view(), newStart, newStart + ViewEnd, Size);
    const PictureUpdate update = ChartRenderer::renderOver(*chart, *shown);
    ASSERT_NE(chart->yAxis(), shown->yAxis());
    EXPECT_EQ(update.moved, 0);
    EXPECT_EQ(update.drawn, QRegion(QRect(QPoint(0, 0), Size)));
    EXPECT_EQ(
        differences(chart->image(), renderedPlot(run.view(), newStart, newStart + ViewEnd, Size)->image()),
        "");
}

// A view followed for a long while: the picture moves 12 pixels a redraw, two hundred times, past
// the point where the buffer it moves in is used up. Every picture equals the view drawn whole,
// and a copy of a picture taken on the way keeps its pixels while the run goes on. As a line, and
// as smoke.
class FollowedForLong : public ::testing::TestWithParam<PlotOptions::Spread> {};

TEST_P(FollowedForLong, EveryPictureIsTheViewDrawnWhole) {
    constexpr int Redraws = 200;
    constexpr int Step = 12;
    const PlotOptions options = withSpread(GetParam());
    const GrowingRun run = runAcrossTheSeam(AtTheSeam::Band, OldEnd + Redraws * Step * Pixel);
    auto recycler = std::make_shared<ImageRecycler>();
    auto shown = renderedPlot(upTo(run, OldEnd), OldStart, OldEnd, Size, recycler, options);
    ASSERT_EQ(drawsSmoke(*shown), GetParam() == PlotOptions::Spread::Shown);
    int moved = 0;
    QImage kept;
    QImage keptPixels;
    for (int redraw = 1; redraw <= Redraws; ++redraw) {
        SCOPED_TRACE("redraw " + std::to_string(redraw));
        const double start = OldStart + redraw * Step * Pixel;
        const SeriesView newest = upTo(run, start + ViewEnd);
        auto chart = RoundTripPlot::make(newest, start, start + ViewEnd, Size, recycler, 1.0, options);
        moved += ChartRenderer::renderOver(*chart, *shown).moved > 0 ? 1 : 0;
        ASSERT_EQ(differences(chart->image(),
                              renderedPlot(newest, start, start + ViewEnd, Size, nullptr, options)->image()),
                  "");
        if (redraw == 50) {
            kept = chart->image();
            keptPixels = kept.copy();
        }
        shown = std::move(chart);
    }
    EXPECT_GT(moved, Redraws * 9 / 10);
    EXPECT_EQ(kept, keptPixels);
}

INSTANTIATE_TEST_SUITE_P(Looks, FollowedForLong,
                         ::testing::Values(PlotOptions::Spread::Hidden, PlotOptions::Spread::Shown),
                         [](const auto& info) {
                             return std::string(info.param == PlotOptions::Spread::Shown ? "smoke" : "line");
                         });
} // namespace moving

// Smoke alone, its columns one a second over a 400-pixel plot from start: what the chart shows
// when its columns change away from the newest ones (a history's bucket that takes in more). A
// column that changes is drawn again, whatever the points of the other layers say.
std::unique_ptr<XYChart> smokeChart(double start, const std::vector<ColumnSummary>& columns,
                                    std::shared_ptr<ImageRecycler> recycler = nullptr) {
    auto chart = std::make_unique<XYChart>(420, 220, ChartColour::White, ChartColour::Transparent,
                                           std::move(recycler));
    chart->setPlotArea(10, 10, 400, 200, Fill(0xE8F0FF), ChartColour::Transparent, 0xC0C0C0);
    chart->xAxis().setLinearScale(start, start + 400.0, 50.0);
    chart->yAxis().setLinearScale(0.0, 100.0, 20.0);
    chart->addSpreadLayer().setColumns(columns, SpreadLayer::Look::Smoke, 0x90707880, 0x60505860,
                                       {0x008000, 0x1060D0, 0x8030B0, 0xD01010});
    return chart;
}

std::vector<ColumnSummary> smokeColumns(int count) {
    std::vector<ColumnSummary> columns;
    for (int i = 0; i < count; ++i) {
        const double middle = 30.0 + 10.0 * std::sin(0.1 * i);
        columns.push_back({double(i), double(i + 1), 20, std::uint32_t(i % 7 == 0 ? 2 : 0), middle - 15.0,
                           middle + 25.0, middle - 10.0, middle - 4.0, middle, middle + 5.0, middle + 15.0});
    }
    return columns;
}

TEST(RenderOverChanges, ASmokeColumnThatChangesIsDrawnAgain) {
    struct Case {
        const char* what;
        int moved;
        // The column that changes.
        int column;
        std::function<void(ColumnSummary&)> change;
    };
    const std::vector<Case> cases{
        {"a median moves, standing", 0, 100, [](ColumnSummary& column) { column.p50 += 8.0; }},
        {"a column loses its replies, standing", 0, 120,
         [](ColumnSummary& column) { column.lost = column.count; }},
        {"a column's loss colours its median, standing", 0, 90,
         [](ColumnSummary& column) { column.lost = 10; }},
        {"a band widens, moved", 3, 150, [](ColumnSummary& column) { column.p95 += 20.0; }},
        {"a column reaches over the next, moved", 1, 250, [](ColumnSummary& column) { column.end += 1.0; }},
        {"a column loses its replies, moved", 5, 200,
         [](ColumnSummary& column) { column.lost = column.count; }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        auto recycler = std::make_shared<ImageRecycler>();
        auto shown = smokeChart(0.0, smokeColumns(420), recycler);
        ChartRenderer::render(*shown);
        std::vector<ColumnSummary> columns = smokeColumns(420);
        row.change(columns[std::size_t(row.column)]);
        auto chart = smokeChart(row.moved, columns, recycler);
        const PictureUpdate update = ChartRenderer::renderOver(*chart, *shown);
        auto whole = smokeChart(row.moved, columns);
        ChartRenderer::render(*whole);
        EXPECT_EQ(differences(chart->image(), whole->image()), "");
        EXPECT_EQ(update.moved, row.moved);
        // Of the plot, the columns left of the changed one stay as they were (but for the left
        // edge, drawn again after a move, and two columns beside it).
        const int changedPixel = chart->plotAreaLeft() + row.column - row.moved;
        const QRect kept(QPoint(chart->plotAreaLeft() + 20, chart->plotAreaTop()),
                         QPoint(changedPixel - 3, chart->plotAreaBottom()));
        EXPECT_EQ(update.drawn.intersected(kept), QRegion());
        EXPECT_FALSE(update.drawn.intersected(QRect(changedPixel, chart->plotAreaTop(), 1, 200)).isEmpty());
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
        const QRect drawn = ChartRenderer::renderOver(*chart, *shown).drawn.boundingRect();
        EXPECT_EQ(differences(chart->image(), renderedPlot(series.view(), 0.0, ViewEnd, size)->image()), "");
        const double rowsPerMillisecond = (chart->plotAreaBottom() - chart->plotAreaTop()) /
                                          (chart->yAxis().upperLimit() - chart->yAxis().lowerLimit());
        EXPECT_FALSE(drawn.isEmpty());
        EXPECT_LE(drawn.height(),
                  int(std::ceil((next.highest - next.lowest) * rowsPerMillisecond)) + 2 * 6 + 2)
            << "more rows were drawn than the line reaches";
    }
}

// A chart's picture with the viewer's cursor over it, as the screen shows it: at a scale of 2,
// each chart pixel two by two.
QImage onScreen(const CChartViewer& viewer, const QImage& picture) {
    QImage expected = picture.copy();
    QPainter cursor(&expected);
    cursor.drawImage(0, 0, viewer.currentChart()->overlay());
    cursor.end();
    return expected.scaled((QSizeF(picture.size()) * viewer.devicePixelRatioF()).toSize(),
                           Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// What the window's backing store holds of the viewer, a top-level window: what the screen shows
// of it, pixel for pixel.
QImage backingStore(CChartViewer& viewer) {
    QPaintDevice* device = viewer.backingStore()->paintDevice();
    if (device->devType() != QInternal::Image) {
        ADD_FAILURE() << "the backing store is no image";
        return {};
    }
    QImage held = static_cast<QImage*>(device)->copy();
    held.setDevicePixelRatio(1.0);
    return held.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .copy(QRect(QPoint(0, 0), (QSizeF(viewer.size()) * viewer.devicePixelRatioF()).toSize()));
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
        return onScreen(viewer, renderedPlot(series.view(), 0.0, ViewEnd, Size)->image());
    }
    QImage shown() { return backingStore(viewer); }

    PaintRecorder recorder;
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

// The window following a run as the dialog draws it, its view moved on by whole pixels: the
// window scrolls its pixels and paints what the move uncovers, the redrawn parts and the cursor,
// and shows what a full redraw with the cursor shows. The test runs at scale 1 and 2 (under
// QT_SCALE_FACTOR=2, where a chart pixel is two by two on the screen).
class ScrollingWindow : public ::testing::Test {
protected:
    static constexpr QSize Size = moving::Size;

    void SetUp() override {
        viewer.setClock([this] { return now += std::chrono::milliseconds(50); });
        viewer.resize(Size);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        viewer.installEventFilter(&painted);
        chart.options.spread = PlotOptions::Spread::Hidden;
        QObject::connect(&viewer, &CChartViewer::viewportChanged, &viewer, [this] {
            if (viewer.chartNeedsRedraw()) {
                chart.drawChart(viewer, series, Size);
            }
        });
        showFrom(moving::OldStart);
    }

    // Shows the view from start on, with the samples up to its end.
    void showFrom(double start) {
        const double end = start + ViewEnd;
        series = moving::upTo(run, end);
        viewer.viewport().updateFullRange(0.0, end);
        viewer.viewport().setViewportLeft(start / end);
        viewer.viewport().setViewportWidth(ViewEnd / end);
        viewer.updateViewport(CChartViewer::Redraw::Needed);
        QApplication::processEvents();
    }

    QImage drawnAfresh(double start) const {
        return onScreen(viewer, renderedPlot(series, start, start + ViewEnd, Size)->image());
    }
    QImage shown() { return backingStore(viewer); }

    const GrowingRun run = moving::runAcrossTheSeam(moving::AtTheSeam::Band, 200.0);
    SeriesView series;
    PaintRecorder painted;
    CChartViewer viewer;
    // The moved picture of the line (a spread is drawn anew each time: see SetUp).
    RoundTripChart chart;
    std::chrono::steady_clock::time_point now{};
};

TEST_F(ScrollingWindow, MovesItsPixelsAndShowsWhatAFullRedrawShows) {
    SCOPED_TRACE("scale " + std::to_string(viewer.devicePixelRatioF()));
    double start = moving::OldStart;
    for (const int pixels : {1, 3, 40, 1000, 2}) {
        SCOPED_TRACE(std::to_string(pixels) + " pixels");
        start += pixels * moving::Pixel;
        painted.painted = QRegion();
        showFrom(start);
        EXPECT_EQ(differences(shown(), drawnAfresh(start)), "");
        const int paintedPixels = pixelCount(painted.painted);
        if (pixels < Size.width() - 1) {
            EXPECT_LT(paintedPixels, Size.width() * Size.height() / 4) << "the window's pixels moved";
        } else {
            EXPECT_EQ(paintedPixels, Size.width() * Size.height());
        }
    }
}

} // namespace
