#include "chart/roundtrip/TrackCursor.h"

#include "ChartTestSeries.h"
#include "chart/render/ChartFont.h"
#include "chart/render/TTFText.h"
#include "chart/roundtrip/RoundTripPlot.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {
constexpr double NoValue = SeriesView::NoValue;
// 401 x 200: the plot area runs from x 0 to 400 and y 0 to 182; a 400-second view puts sample t
// at pixel x = t.
const QSize Size(401, 200);
constexpr int PlotBottom = 182;

bool isOpaque(QRgb pixel, QRgb colour) {
    return qAlpha(pixel) == 255 && (pixel & 0xFFFFFF) == (colour & 0xFFFFFF);
}

// The columns of a row where the overlay is opaque in the given colour.
std::pair<int, int> opaqueRun(const QImage& overlay, int y, QRgb colour) {
    int first = -1, last = -1;
    for (int x = 0; x < overlay.width(); ++x) {
        if (isOpaque(overlay.pixel(x, y), colour)) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return {first, last};
}

TEST(TrackCursor, AChartWithoutPointsDrawsNothing) {
    const ChartTestSeries series({});
    const auto chart = renderedPlot(series.view(), 0, 0, Size);
    EXPECT_EQ(drawTrackCursor(*chart, 200), NoValue);
    const QImage& overlay = chart->overlay();
    for (int y = 0; y < overlay.height(); y += 3) {
        for (int x = 0; x < overlay.width(); x += 3) {
            ASSERT_EQ(qAlpha(overlay.pixel(x, y)), 0) << x << "," << y;
        }
    }
}

TEST(TrackCursor, GoesToTheNearestSampleWithLineDotAndLabels) {
    const ChartTestSeries series = fourHundredSeconds();
    const auto chart = renderedPlot(series.view(), 0, 400, Size);
    EXPECT_EQ(drawTrackCursor(*chart, 99), 99.0);
    EXPECT_EQ(drawTrackCursor(*chart, 100), 100.0);
    const QImage& overlay = chart->overlay();
    // A grey line through the whole plot area.
    for (int y : {0, 50, PlotBottom}) {
        EXPECT_TRUE(isOpaque(overlay.pixel(100, y), 0x888888)) << y;
    }
    EXPECT_EQ(qAlpha(overlay.pixel(100, PlotBottom + 1)), 0);
    // The dot sits on the value, in the line's colour.
    const int y = chart->pixelYOfValue(20.0, chart->yAxis());
    EXPECT_TRUE(isOpaque(overlay.pixel(100 + 2, y), 0x008800));
    EXPECT_TRUE(isOpaque(overlay.pixel(100, y - 2), 0x008800));
    // The time label hangs under the plot area on a black box centred on the line.
    const auto [boxLeft, boxRight] = opaqueRun(overlay, PlotBottom + 4, 0x000000);
    EXPECT_NEAR((boxLeft + boxRight) / 2.0, 100, 2);
    EXPECT_GT(boxRight - boxLeft, 40);
}

TEST(TrackCursor, ATimeoutGetsLineAndTimeButNoDot) {
    ChartTestSeries series = fourHundredSeconds();
    series.values[150] = NoValue;
    const auto chart = renderedPlot(series.view(), 0, 400, Size);
    EXPECT_EQ(drawTrackCursor(*chart, 150), 150.0);
    const QImage& overlay = chart->overlay();
    EXPECT_TRUE(isOpaque(overlay.pixel(150, 50), 0x888888));
    EXPECT_NE(opaqueRun(overlay, PlotBottom + 4, 0x000000).first, -1);
    for (int y = 0; y <= PlotBottom; ++y) {
        for (int x = 130; x <= 170; ++x) {
            ASSERT_FALSE(isLineGreen(overlay.pixel(x, y))) << x << "," << y;
        }
    }
}

TEST(TrackCursor, ValueLabelTakesTheSideWithMoreRoom) {
    // The plot area's middle is (0 + 400) / 2 = 200: at it and left of it the label goes right.
    struct Row {
        const char* name;
        int x;
        bool right;
    };
    for (const Row& row : {Row{"LeftHalf", 50, true}, Row{"Middle", 200, true},
                           Row{"OneRightOfMiddle", 201, false}, Row{"RightEdge", 400, false}}) {
        SCOPED_TRACE(row.name);
        const ChartTestSeries series = fourHundredSeconds();
        const auto chart = renderedPlot(series.view(), 0, 400, Size);
        const double value = drawTrackCursor(*chart, row.x);
        ASSERT_EQ(value, double(row.x));
        const int y = chart->pixelYOfValue(series.values[std::size_t(row.x)], chart->yAxis());
        const auto [first, last] = opaqueRun(chart->overlay(), y, 0x008800);
        if (row.right) {
            EXPECT_EQ(last > row.x + 20, true);
            EXPECT_GE(first, row.x - 4);
        } else {
            EXPECT_EQ(first < row.x - 20, true);
            EXPECT_LE(last, row.x + 4);
        }
    }
}

TEST(TrackCursor, TimeLabelStaysInsideTheChart) {
    const ChartTestSeries series = fourHundredSeconds();
    for (int x : {0, 10, 396, 400}) {
        SCOPED_TRACE(x);
        const auto chart = renderedPlot(series.view(), 0, 400, Size);
        const double value = drawTrackCursor(*chart, x);
        const auto [first, last] = opaqueRun(chart->overlay(), PlotBottom + 4, 0x000000);
        const TTFText label(timeLabel(value), ChartFont::fromFile(QStringLiteral("arialbd.ttf"), 10));
        EXPECT_EQ(last - first + 1, label.width());
        if (x < 200) {
            EXPECT_EQ(first, 0);
        } else {
            EXPECT_EQ(last, Size.width() - 1);
        }
    }
}

TEST(TrackCursor, FollowingPutsTheCursorOnTheNewestSampleEvenBeyondTheView) {
    const ChartTestSeries series = fourHundredSeconds();
    const auto whole = renderedPlot(series.view(), 0, 400, Size);
    EXPECT_EQ(drawTrackCursor(*whole, whole->width()), 400.0);
    // Scrolled back: the first sample beyond the view's right end is nearest to the chart's width;
    // it lies right of the image, so nothing of the line shows.
    const auto scrolledBack = renderedPlot(series.view(), 100, 200.5, Size);
    EXPECT_EQ(drawTrackCursor(*scrolledBack, scrolledBack->width()), 201.0);
    EXPECT_GT(scrolledBack->pixelXOfValue(201.0), 400);
}

TEST(TrackCursor, ARecycledOverlayShowsNothingOfThePreviousChartsCursor) {
    const ChartTestSeries series = fourHundredSeconds();
    // The overlay of a chart of its own, not recycled, with its cursor at x (none for -1).
    auto freshOverlay = [&](int x) {
        auto chart = renderedPlot(series.view(), 0, 400, Size);
        if (x >= 0) {
            drawTrackCursor(*chart, x);
        }
        return chart->overlay().copy();
    };
    const auto recycler = std::make_shared<ImageRecycler>();
    auto first = renderedPlot(series.view(), 0, 400, Size, recycler);
    drawTrackCursor(*first, 100);
    ASSERT_TRUE(isOpaque(first->overlay().pixel(100, 50), 0x888888));
    first.reset();

    // A chart that draws its own cursor elsewhere, and one that draws none: neither keeps a pixel
    // of the line, dot or labels before.
    auto second = renderedPlot(series.view(), 0, 400, Size, recycler);
    auto third = renderedPlot(series.view(), 0, 400, Size, recycler);
    drawTrackCursor(*second, 300);
    EXPECT_EQ(second->overlay(), freshOverlay(300));
    EXPECT_EQ(third->overlay(), freshOverlay(-1));
    // The overlay of a mouse move clears only what the cursor before it drew, and all of it.
    drawTrackCursor(*second, 150);
    EXPECT_EQ(second->overlay(), freshOverlay(150));
}

// Which data sets get a dot and a value label: only named, visible ones whose value lies on the
// plot area, its top and bottom rows included. A chart of its own with a fixed y range of 0 to
// 100 over the plot rows 182 (bottom) to 0 (top) puts values on and beyond both edges.
TEST(TrackCursor, OnlyNamedVisibleDataSetsOnThePlotAreaGetADotAndLabel) {
    struct Row {
        const char* name;
        double value;
        Colour colour;
        const char* setName;
        bool labelled;
    };
    const Row rows[] = {
        {"NamedInside", 50, 0x008800, "Round Trip Time", true},
        {"OnTheTopRow", 100, 0x008800, "Round Trip Time", true},
        {"OnTheBottomRow", 0, 0x008800, "Round Trip Time", true},
        {"AboveTheTop", 102, 0x008800, "Round Trip Time", false},
        {"BelowTheBottom", -1, 0x008800, "Round Trip Time", false},
        {"Unnamed", 50, 0x008800, "", false},
        {"Transparent", 50, 0xFF008800, "Round Trip Time", false},
    };
    std::vector<double> times;
    for (int i = 0; i <= 400; ++i) {
        times.push_back(i);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XYChart chart(Size.width(), Size.height());
        chart.setPlotArea(0, 0, Size.width() - 1, PlotBottom, Fill(0xA0C0FF));
        chart.xAxis().setLinearScale(0, 400);
        chart.yAxis().setLinearScale(0, 100);
        LineLayer& layer = chart.addLineLayer();
        layer.addDataSet(std::vector<double>(times.size(), row.value), row.colour,
                         QString::fromUtf8(row.setName));
        layer.setXData(times);
        ChartRenderer::render(chart);
        ASSERT_EQ(drawTrackCursor(chart, 100), 100.0);

        const QImage& overlay = chart.overlay();
        const int y = chart.pixelYOfValue(row.value, chart.yAxis());
        int labelPixels = 0;
        for (int py = 0; py <= PlotBottom; ++py) {
            for (int px = 0; px < overlay.width(); ++px) {
                const QRgb pixel = overlay.pixel(px, py);
                if (px == 100 && isOpaque(pixel, 0x888888)) {
                    continue;
                }
                labelPixels += qAlpha(pixel) > 0 ? 1 : 0;
            }
        }
        if (row.labelled) {
            EXPECT_TRUE(isOpaque(overlay.pixel(102, y), row.colour));
            // The label box right of the dot, in the data set's colour.
            EXPECT_TRUE(isOpaque(overlay.pixel(100 + 6 + 3, y), row.colour));
            EXPECT_GT(labelPixels, 100);
        } else {
            EXPECT_EQ(labelPixels, 0);
        }
    }
}

TEST(TrackCursorLabels, TimeToTheHundredthRoundedHalfUpAndValuesAsPlainNumbers) {
    struct Row {
        const char* name;
        double sendTime;
        const char* text;
    };
    const Row rows[] = {
        {"CutBelowHalf", 65.234, " 01:05.23 "},
        {"HalfUp", 65.235, " 01:05.24 "},
        {"CarryIntoMinute", 59.999, " 01:00.00 "},
        {"HoursFromOneHourOn", 3725, " 1:02:05.00 "},
        {"HoursAndHundredths", 3900.25, " 1:05:00.25 "},
        {"JustBelowAnHour", 3599.994, " 59:59.99 "},
        // Lifted to 12.99999, the fraction rounds to a whole second and must carry into the seconds.
        {"CarryIntoSecond", 12.995, " 00:13.00 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LabelBox label = timeLabel(row.sendTime);
        EXPECT_EQ(label.text.toStdString(), row.text);
        EXPECT_EQ(label.background, ChartColour::Black);
    }
    for (const double value : {1234.0, 23.0}) {
        const LabelBox label = valueLabel(0x008800, value);
        EXPECT_EQ(label.text, QStringLiteral(" %1 ").arg(value));
        EXPECT_EQ(label.background, Colour(0x008800));
    }
}

// The label box and the three alignments the cursor uses, measured on drawn pixels.
TEST(TTFTextLayout, BoxCoversTheTextAndAlignmentsPlaceIt) {
    const QFont font = ChartFont::fromFile(QStringLiteral("arialbd.ttf"), 10);
    const TTFText probe(LabelBox{QStringLiteral(" 1234 "), 0x008800}, font);
    const TTFText plain(QStringLiteral(" 1234 "), font);
    EXPECT_EQ(probe.width(), plain.width());
    // 10 points at 96 dpi is 13.33 pixels; the line is a little taller.
    EXPECT_GE(probe.height(), 14);
    EXPECT_LE(probe.height(), 18);
    struct Row {
        const char* name;
        int alignment;
        int left, top; // expected box corner for a draw at (100, 50)
    };
    const Row rows[] = {
        {"TopLeft7", TTFText::TopLeft, 100, 50},
        {"LeftMiddle4", TTFText::Left, 100, 50 - probe.height() / 2},
        {"RightMiddle6", TTFText::Right, 100 - probe.width(), 50 - probe.height() / 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QImage image = ChartFont::blankImage(200, 100);
        {
            QPainter painter(&image);
            probe.draw(painter, 100, 50, 0xFFFFFF, row.alignment);
        }
        int left = 1000, top = 1000, right = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        EXPECT_EQ(left, row.left);
        EXPECT_EQ(top, row.top);
        EXPECT_EQ(right - left + 1, probe.width());
        EXPECT_EQ(bottom - top + 1, probe.height());
        EXPECT_TRUE(isOpaque(image.pixel(left, top), 0x008800));
    }
}

// A reply of 0 ms puts the dot on the plot area's bottom edge; its value box stays above the time
// label under the plot area instead of covering it.
TEST(TrackCursor, ValueBoxNearZeroStaysClearOfTheTimeLabel) {
    ChartTestSeries series = fourHundredSeconds();
    series.values[100] = 0;
    const auto chart = renderedPlot(series.view(), 0, 400, Size);
    ASSERT_EQ(drawTrackCursor(*chart, 100), 100.0);
    ASSERT_EQ(chart->pixelYOfValue(0.0, chart->yAxis()), PlotBottom);
    const QImage& overlay = chart->overlay();
    int valueBoxBottom = -1;
    int timeBoxTop = overlay.height();
    for (int y = 0; y < overlay.height(); ++y) {
        for (int x = 100 + 6; x < overlay.width(); ++x) { // right of the dot: the value box
            if (isOpaque(overlay.pixel(x, y), 0x008800)) {
                valueBoxBottom = std::max(valueBoxBottom, y);
            }
        }
        for (int x = 70; x < 130; ++x) {
            if (isOpaque(overlay.pixel(x, y), 0x000000)) {
                timeBoxTop = std::min(timeBoxTop, y);
            }
        }
    }
    ASSERT_GE(valueBoxBottom, 0) << "no value box";
    EXPECT_LT(valueBoxBottom, timeBoxTop);
    EXPECT_EQ(timeBoxTop, PlotBottom + 2) << "the time label keeps its place";
}

// A time label that would not fit whole before the chart's right edge is left out, not cut; the
// others are drawn from their tick on.
TEST(ChartLabels, RightmostTimeLabelIsDrawnWholeOrNotAtAll) {
    const ChartTestSeries series = fourHundredSeconds();
    const QFont font = ChartFont::fromFile(QStringLiteral("arialbd.ttf"), 10);
    for (const double viewEnd : {380.0, 385.0, 370.0, 400.0}) {
        SCOPED_TRACE(viewEnd);
        const auto chart = renderedPlot(series.view(), 0, viewEnd, Size);
        const QImage& image = chart->image();
        const auto inkFrom = [&](int from, int to) {
            for (int y = PlotBottom + 1; y < image.height(); ++y) {
                for (int x = std::max(from, 0); x <= std::min(to, image.width() - 1); ++x) {
                    if (qGray(image.pixel(x, y)) < 128) {
                        return true;
                    }
                }
            }
            return false;
        };
        bool droppedOne = false;
        for (double tick : chart->xAxis().majorTicks()) {
            const int pixel = chart->pixelXOfValue(tick);
            const int width = TTFText(chart->xAxis().label(tick), font).width();
            if (pixel + width > Size.width()) {
                droppedOne = true;
                EXPECT_FALSE(inkFrom(pixel, Size.width() - 1)) << "label at " << pixel << " cut at the edge";
            } else if (Size.width() - 1 - pixel > 3) {
                EXPECT_TRUE(inkFrom(pixel, pixel + width)) << "label at " << pixel << " missing";
            }
        }
        if (viewEnd == 380.0) {
            EXPECT_TRUE(droppedOne) << "this view puts a tick too close to the edge for its label";
        }
    }
}

} // namespace

namespace {

// On a band the cursor names what happened there, in a dark red box as wide as the text, at the
// top of the line on the side with more room; on a reply (the namer gives no text) there is none.
TEST(TrackCursor, NamesWhatHappenedOnABand) {
    ChartTestSeries series = fourHundredSeconds();
    series.values[150] = NoValue;
    series.values[300] = NoValue;
    const QString text = QStringLiteral("host unreachable from 192.0.2.1");
    const auto namer = [&](double time) {
        return series.values[static_cast<std::size_t>(time)] == NoValue ? text : QString();
    };
    const int boxWidth =
        TTFText(bandLabel(text), ChartFont::fromFile(QStringLiteral("arialbd.ttf"), 10)).width();
    struct Row {
        int x;
        bool box;
        bool right;
    };
    for (const Row& row : {Row{150, true, true}, Row{300, true, false}, Row{100, false, false}}) {
        SCOPED_TRACE(row.x);
        const auto chart = renderedPlot(series.view(), 0, 400, Size);
        ASSERT_EQ(drawTrackCursor(*chart, row.x, PlotOptions::Colours::Light, namer), double(row.x));
        const auto [first, last] = opaqueRun(chart->overlay(), 6, 0xA01830);
        if (!row.box) {
            EXPECT_EQ(first, -1);
            continue;
        }
        EXPECT_EQ(last - first + 1, boxWidth);
        if (row.right) {
            EXPECT_GT(first, row.x);
        } else {
            EXPECT_LT(last, row.x);
        }
    }
}

} // namespace
