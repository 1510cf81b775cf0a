// The round-trip chart with several series: the selected one drawn in full, the others' lines on
// its scale, their values in the cursor's box, and a click near a line selecting its series.
#include "ChartTestSeries.h"
#include "chart/roundtrip/RoundTripChart.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"
#include "chart/viewer/CChartViewer.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace {
constexpr double NoValue = SeriesView::NoValue;
// 401 x 200: the plot runs from x 0 to 400, so over 0 .. 400 s a time t lies at pixel t.
const QSize Size(401, 200);

// Three targets as a run would chart them: their sends spread over each second.
// "gw": 20 to 29 ms at whole seconds, lost from 100 to 104 s.
// "far": 200 ms, 0.4 s later, lost at 150.4 s, and silent after 250.4 s.
// "isp": 16 ms, a quarter second later: under gw's line, on its scale.
struct ThreeTargets {
    ChartTestSeries gw = fourHundredSeconds();
    ChartTestSeries far{std::vector<double>(251, 200.0)};
    ChartTestSeries isp{std::vector<double>(401, 16.0)};

    ThreeTargets() {
        for (int t = 100; t <= 104; ++t) {
            gw.values[std::size_t(t)] = NoValue;
        }
        for (double& time : far.times) {
            time += 0.4;
        }
        far.values[150] = NoValue;
        for (double& time : isp.times) {
            time += 0.25;
        }
    }

    std::vector<RoundTripPlot::PlotLine> lines(int selected) const {
        return {{gw.view(), 0, QStringLiteral("gw"), selected == 0},
                {far.view(), 1, QStringLiteral("far"), selected == 1},
                {isp.view(), 2, QStringLiteral("isp"), selected == 2}};
    }
};

std::unique_ptr<XYChart> rendered(const std::vector<RoundTripPlot::PlotLine>& lines,
                                  const PlotOptions& options = {}) {
    auto chart = RoundTripPlot::make(lines, 0, 400, Size, nullptr, 1.0, options);
    ChartRenderer::render(*chart);
    return chart;
}

// Whether a pixel within reach of (x, y) has about the colour: a line's smoothed edge blends it.
bool hasColourNear(const QImage& image, int x, int y, Colour colour, int reach = 2) {
    const QColor wanted = ChartColour::toQColor(colour);
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint at(x + dx, y + dy);
            if (!image.rect().contains(at)) {
                continue;
            }
            const QColor pixel = image.pixelColor(at);
            if (std::abs(pixel.red() - wanted.red()) + std::abs(pixel.green() - wanted.green()) +
                    std::abs(pixel.blue() - wanted.blue()) <
                60) {
                return true;
            }
        }
    }
    return false;
}
} // namespace

TEST(SeriesPalette, StartsWithTheRoundTripLineAndHoldsDistinctLooks) {
    for (const auto colours : {PlotOptions::Colours::Light, PlotOptions::Colours::Dark}) {
        EXPECT_EQ(RoundTripPlot::seriesColour(0, colours), RoundTripPlot::lineColour(colours));
        std::set<std::pair<Colour, LineLayer::LineStyle>> distinct;
        for (int place = 0; place < RoundTripPlot::PaletteSize; ++place) {
            const RoundTripPlot::SeriesLook look = RoundTripPlot::seriesLook(place, colours);
            distinct.insert({look.colour, look.style});
        }
        EXPECT_EQ(int(distinct.size()), RoundTripPlot::PaletteSize);
        EXPECT_EQ(RoundTripPlot::seriesLook(RoundTripPlot::PaletteSize + 1, colours),
                  RoundTripPlot::seriesLook(1, colours));
    }
}

// Ten flat lines 10 ms apart over 400 s on a 401-pixel plot: line k at (k + 1) * 10 ms. Replies
// of 1 and 105 ms at 393 and 395 s in each put all of them on the scale of whichever is selected.
std::vector<ChartTestSeries> tenFlatLines() {
    std::vector<ChartTestSeries> lines;
    for (int place = 0; place < 10; ++place) {
        lines.emplace_back(std::vector<double>(401, 10.0 * (place + 1)));
        lines.back().values[393] = 1.0;
        lines.back().values[395] = 105.0;
    }
    return lines;
}

std::vector<RoundTripPlot::PlotLine> plotLines(const std::vector<ChartTestSeries>& series, int selected) {
    std::vector<RoundTripPlot::PlotLine> lines;
    for (int place = 0; place < int(series.size()); ++place) {
        lines.push_back({series[std::size_t(place)].view(), place, QStringLiteral("target %1").arg(place + 1),
                         place == selected});
    }
    return lines;
}

// The lengths of the runs of columns from `first` to `last` where a line of about the colour
// passes within two rows of `row`, and of the runs between them, in turn from the first run of
// columns where it passes.
std::vector<int> runsOfColumns(const QImage& image, int first, int last, int row, Colour colour) {
    std::vector<int> runs;
    bool passing = false;
    for (int x = first; x <= last; ++x) {
        bool here = false;
        for (int y = row - 2; y <= row + 2 && !here; ++y) {
            here = hasColourNear(image, x, y, colour, 0);
        }
        if (runs.empty() && !here) {
            continue;
        }
        if (runs.empty() || here != passing) {
            runs.push_back(0);
            passing = here;
        }
        ++runs.back();
    }
    return runs;
}

// The ninth and tenth lines take the colours of the fifth and fourth again: they are told apart
// from those by their dashes, drawn and left out in columns of their own, selected or not, in
// either palette; every other line runs unbroken.
TEST(SeriesPalette, TheNinthAndTenthLinesAreDashedTheOthersWhole) {
    const std::vector<ChartTestSeries> series = tenFlatLines();
    for (const auto colours : {PlotOptions::Colours::Light, PlotOptions::Colours::Dark}) {
        for (const int selected : {0, 8}) {
            SCOPED_TRACE(std::string(colours == PlotOptions::Colours::Dark ? "dark, " : "light, ") +
                         "selected " + std::to_string(selected + 1));
            PlotOptions options;
            options.colours = colours;
            const auto chart = rendered(plotLines(series, selected), options);
            for (int place = 1; place < 10; ++place) {
                SCOPED_TRACE("line " + std::to_string(place + 1));
                const Colour colour = RoundTripPlot::seriesColour(place, colours);
                const int row = chart->pixelYOfValue(10.0 * (place + 1), chart->yAxis());
                // Away from the labels at the left.
                const std::vector<int> runs = runsOfColumns(chart->image(), 60, 388, row, colour);
                ASSERT_FALSE(runs.empty());
                if (place < 8) {
                    EXPECT_EQ(runs, std::vector<int>{329});
                    continue;
                }
                EXPECT_EQ(RoundTripPlot::seriesColour(place, colours),
                          RoundTripPlot::seriesColour(place == 8 ? 4 : 3, colours));
                ASSERT_GE(runs.size(), 60u);
                // Whole dashes and gaps between the first and the last: the square caps of the
                // selected line's two pixels reach a column further either way.
                const int dash = LineLayer::DashColumns + (place == selected ? 2 : 0);
                const int gap = LineLayer::DashGapColumns - (place == selected ? 2 : 0);
                for (std::size_t index = 1; index + 1 < runs.size(); ++index) {
                    ASSERT_EQ(runs[index], index % 2 == 0 ? dash : gap) << "run " << index;
                }
            }
        }
    }
}

// A dashed line keeps its dashes where the data are: a picture moved by whole columns and
// completed is the view drawn whole.
TEST(SeriesPalette, AMovedPictureKeepsTheDashes) {
    const std::vector<ChartTestSeries> series = tenFlatLines();
    auto recycler = std::make_shared<ImageRecycler>();
    for (const int selected : {0, 8}) {
        SCOPED_TRACE("selected " + std::to_string(selected + 1));
        auto shown = RoundTripPlot::make(plotLines(series, selected), 0, 400, Size, recycler);
        ChartRenderer::render(*shown);
        int previous = 0;
        for (const int pixels : {1, 3, 7}) {
            SCOPED_TRACE(std::to_string(pixels) + " columns on");
            auto chart =
                RoundTripPlot::make(plotLines(series, selected), pixels, 400 + pixels, Size, recycler);
            EXPECT_EQ(ChartRenderer::renderOver(*chart, *shown).moved, pixels - previous);
            previous = pixels;
            const auto whole = RoundTripPlot::make(plotLines(series, selected), pixels, 400 + pixels, Size);
            ChartRenderer::render(*whole);
            EXPECT_EQ(chart->image(), whole->image());
            shown = std::move(chart);
        }
    }
}

// The selected series alone chooses the scale and lays the bands, whichever it is; the others are
// drawn in their colours on that scale.
TEST(SeveralSeries, TheSelectedSeriesChoosesTheScaleAndLaysTheBands) {
    const ThreeTargets targets;
    const auto alone = rendered({{targets.gw.view(), 0, QStringLiteral("gw"), true}});
    const auto gwSelected = rendered(targets.lines(0));
    const auto farSelected = rendered(targets.lines(1));
    const int bottom = gwSelected->plotAreaBottom();

    EXPECT_EQ(gwSelected->yAxis().upperLimit(), alone->yAxis().upperLimit());
    EXPECT_EQ(gwSelected->yAxis().lowerLimit(), alone->yAxis().lowerLimit());
    EXPECT_GE(farSelected->yAxis().upperLimit(), 200.0);

    // gw's loss at 100-104 s is a band while gw is selected; far's at 150.4 s is not. (The rows
    // above the scale's end, where no line passes.)
    const int top = gwSelected->plotAreaTop();
    EXPECT_TRUE(columnHas(gwSelected->image(), 102, top, top + 10, isBandRed));
    EXPECT_FALSE(columnHas(gwSelected->image(), 150, top, top + 10, isBandRed));
    EXPECT_FALSE(columnHas(farSelected->image(), 102, top, top + 10, isBandRed));
    EXPECT_TRUE(columnHas(farSelected->image(), 150, top, top + 10, isBandRed));

    // isp's line at 16 ms in its orange on gw's scale; far's 200 ms lie above that plot.
    const Colour orange = RoundTripPlot::seriesColour(2, PlotOptions::Colours::Light);
    const Colour blue = RoundTripPlot::seriesColour(1, PlotOptions::Colours::Light);
    const int ispRow = gwSelected->pixelYOfValue(16.0, gwSelected->yAxis());
    EXPECT_TRUE(hasColourNear(gwSelected->image(), 300, ispRow, orange));
    for (int x = 10; x < 400; x += 10) {
        for (int y = top; y <= bottom; ++y) {
            ASSERT_FALSE(hasColourNear(gwSelected->image(), x, y, blue, 0))
                << "far's line at " << x << ", " << y;
        }
    }
    // While far is selected, gw's line is drawn in its green and far's in blue.
    const int gwRow = farSelected->pixelYOfValue(25.0, farSelected->yAxis());
    EXPECT_TRUE(hasColourNear(farSelected->image(), 205, gwRow, RoundTripPlot::LineColour, 3));
    EXPECT_TRUE(hasColourNear(farSelected->image(), 200,
                              farSelected->pixelYOfValue(200.0, farSelected->yAxis()), blue));
    // And the typical scale of gw puts isp on it as a position, not as its value.
    PlotOptions typical;
    typical.scale = PlotOptions::ValueScale::Typical;
    const auto onTypical = rendered(targets.lines(0), typical);
    EXPECT_TRUE(
        hasColourNear(onTypical->image(), 300, onTypical->pixelYOfValue(16.0, onTypical->yAxis()), orange));
}

// The cursor lands on the selected series' samples and lists the others' values at its time.
TEST(SeveralSeries, TheCursorsBoxHoldsTheOthersValuesAtItsTime) {
    const ThreeTargets targets;
    const Colour blue = RoundTripPlot::seriesColour(1, PlotOptions::Colours::Light);
    const Colour orange = RoundTripPlot::seriesColour(2, PlotOptions::Colours::Light);
    const auto chart = rendered(targets.lines(0));
    struct Row {
        int x;
        double lands;
        std::optional<double> far;
    };
    const Row rows[] = {
        {200, 200.0, 200.0},
        {150, 150.0, NoValue},      // far's request was lost
        {300, 300.0, std::nullopt}, // far had stopped
    };
    for (const Row& row : rows) {
        std::vector<ComparedValue> compared;
        EXPECT_EQ(drawTrackCursor(*chart, row.x, PlotOptions::Colours::Light, {}, std::nullopt, &compared),
                  row.lands);
        const std::vector<ComparedValue> expected{{QStringLiteral("far"), blue, row.far},
                                                  {QStringLiteral("isp"), orange, 16.0}};
        EXPECT_EQ(compared, expected) << "at " << row.x;
    }
    // The boxes are drawn at the top of the line in the series' colours, and no dot is drawn for
    // the other series: only gw's value is beside the line.
    const QImage& overlay = chart->overlay();
    bool blueBox = false;
    bool orangeBox = false;
    for (int y = chart->plotAreaTop(); y < chart->plotAreaTop() + 40; ++y) {
        for (int x = 300 - 80; x < 300; ++x) {
            blueBox = blueBox || (overlay.pixel(x, y) & 0xFFFFFF) == blue;
            orangeBox = orangeBox || (overlay.pixel(x, y) & 0xFFFFFF) == orange;
        }
    }
    EXPECT_TRUE(blueBox);
    EXPECT_TRUE(orangeBox);
    const int ispRow = chart->pixelYOfValue(16.0, chart->yAxis());
    EXPECT_FALSE(hasColourNear(overlay, 300, ispRow, orange, 1));

    // With one series, the box is not there and the cursor is as it always was.
    const auto alone = rendered({{targets.gw.view(), 0, QStringLiteral("gw"), true}});
    std::vector<ComparedValue> none{{}};
    drawTrackCursor(*alone, 300, PlotOptions::Colours::Light, {}, std::nullopt, &none);
    EXPECT_TRUE(none.empty());
}

// The targets' sends lie a slot apart within each interval, so at either end of the run the
// cursor lands on a time just beyond another target's first or newest sample: the box still
// tells that target's nearest value there, and not "-", which stays for a target that had
// stopped sending a while before.
TEST(SeveralSeries, TheCursorsBoxTellsTheOthersAtTheRunsEnds) {
    const ThreeTargets targets;
    const Colour blue = RoundTripPlot::seriesColour(1, PlotOptions::Colours::Light);
    const Colour orange = RoundTripPlot::seriesColour(2, PlotOptions::Colours::Light);
    struct Row {
        int selected;
        double end;
        int x;
        double lands;
        std::vector<ComparedValue> expected;
        // The boxes' texts, top to bottom.
        std::vector<std::string> texts;
    };
    const Row rows[] = {
        // isp, a quarter second after gw, is shown: at its newest sample gw's newest is 0.25 s
        // before the cursor.
        {2,
         400.25,
         400,
         400.25,
         {{QStringLiteral("gw"), RoundTripPlot::LineColour, targets.gw.values[400]},
          {QStringLiteral("far"), blue, std::nullopt}},
         {" gw 20 ", " far - "}},
        // gw is shown: at its first sample isp's first is 0.25 s after the cursor.
        {0,
         400.0,
         0,
         0.0,
         {{QStringLiteral("far"), blue, 200.0}, {QStringLiteral("isp"), orange, 16.0}},
         {" far 200 ", " isp 16 "}},
    };
    for (const Row& row : rows) {
        auto chart = RoundTripPlot::make(targets.lines(row.selected), 0, row.end, Size, nullptr, 1.0, {});
        ChartRenderer::render(*chart);
        std::vector<ComparedValue> compared;
        EXPECT_EQ(drawTrackCursor(*chart, row.x, PlotOptions::Colours::Light, {}, std::nullopt, &compared),
                  row.lands);
        EXPECT_EQ(compared, row.expected) << "at " << row.x;
        std::vector<std::string> texts;
        for (const ComparedValue& value : compared) {
            texts.push_back(comparedLabel(value).text.toStdString());
        }
        EXPECT_EQ(texts, row.texts) << "at " << row.x;
    }
}

// A click near a line, in a real viewer, selects its series; a click away from every line or a
// drag selects none.
TEST(SeveralSeries, AClickNearALineSelectsItsSeries) {
    const ThreeTargets targets;
    CChartViewer viewer;
    viewer.resize(Size);
    viewer.setMouseUsage(CChartViewer::MouseUsage::ScrollOnDrag);
    viewer.viewport().updateFullRange(0, 400);
    RoundTripChart chart;
    std::vector<int> selected;
    chart.selectSeries = [&](int series) { selected.push_back(series); };
    QObject::connect(&viewer, &CChartViewer::plotAreaClicked, &viewer,
                     [&](QPoint position) { chart.OnChartClicked(viewer, position); });
    std::vector<PlotSeries> series;
    for (const RoundTripPlot::PlotLine& line : targets.lines(0)) {
        series.push_back({[view = line.points](double, double, int) { return view; }, line.colour, line.name,
                          line.selected});
    }
    chart.drawChart(viewer, series, Size);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    const XYChart& shown = *viewer.currentChart();
    const int ispRow = shown.pixelYOfValue(16.0, shown.yAxis());
    const int gwRow = shown.pixelYOfValue(25.0, shown.yAxis());
    // Between the lowest of gw's line and isp's, and further than ClickReach from either.
    const int gwLowest = shown.pixelYOfValue(20.0, shown.yAxis());
    ASSERT_GT(ispRow - gwLowest, 4 * RoundTripChart::ClickReach);

    QTest::mouseClick(&viewer, Qt::LeftButton, {}, QPoint(250, ispRow - 4));
    QTest::mouseClick(&viewer, Qt::LeftButton, {}, QPoint(255, gwRow + 3));
    QTest::mouseClick(&viewer, Qt::LeftButton, {}, QPoint(260, (ispRow + gwLowest) / 2));
    // A drag that starts and ends on isp's line scrolls and selects nothing.
    QTest::mousePress(&viewer, Qt::LeftButton, {}, QPoint(200, ispRow));
    QTest::mouseMove(&viewer, QPoint(230, ispRow));
    QTest::mouseMove(&viewer, QPoint(200, ispRow));
    QTest::mouseRelease(&viewer, Qt::LeftButton, {}, QPoint(200, ispRow));
    EXPECT_EQ(selected, (std::vector<int>{2, 0}));
}
