#include "chart/core/ChartSeries.h"
#include "chart/render/ChartRenderer.h"
#include "chart/render/XYChart.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"
#include "measure/BucketHistory.h"

#include <QDir>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <random>

// The spread of a whole day drawn as smoke from the run's history: its picture, its indifference
// to a lone spike, and what the cursor reads over a column.

namespace {

constexpr double Day = 24 * 3600.0;
constexpr int SeriesHolds = 50'000;
const QSize Size(800, 300);

// A day at one request a second: quiet nights around 18 ms, office hours (8-17 h) with a busy
// link that adds up to 40 ms of queueing, and an evening hour (20 h) that loses one in eight.
struct MadeUpDay {
    BucketHistory history;
    std::vector<double> times;
    std::vector<double> values;
    ChartSeries points;

    explicit MadeUpDay(std::optional<double> spikeAt = std::nullopt) {
        std::mt19937 random(43);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int second = 0; second < int(Day); ++second) {
            const double hour = second / 3600.0;
            const bool office = hour >= 8 && hour < 17;
            double roundTrip =
                16.0 + 4.0 * unit(random) + (office ? 40.0 * unit(random) * unit(random) : 0.0);
            if (hour >= 20 && hour < 21 && unit(random) < 0.125) {
                roundTrip = NoChartValue;
            }
            if (spikeAt && second == int(*spikeAt)) {
                roundTrip = 2000.0;
            }
            history.add(second, roundTrip == NoChartValue ? std::nan("") : roundTrip);
            times.push_back(second);
            values.push_back(roundTrip);
        }
    }

    // The view of the whole day over the plot's columns, as the window asks for it.
    SeriesView wholeDay() {
        const auto held = std::ptrdiff_t(times.size()) - SeriesHolds;
        const SeriesView series{times.data() + held, values.data() + held, SeriesHolds};
        return points.chartSeries(series, &history, false, 0, Day, Size.width());
    }
};

QImage drawn(MadeUpDay& day, PlotOptions options) {
    auto chart = RoundTripPlot::make(day.wholeDay(), 0, Day, Size, nullptr, 1.0, options);
    ChartRenderer::render(*chart);
    return chart->image().convertToFormat(QImage::Format_ARGB32);
}

PlotOptions smoke(PlotOptions::Colours colours = PlotOptions::Colours::Light) {
    PlotOptions options;
    options.spread = PlotOptions::Spread::Shown;
    options.colours = colours;
    return options;
}

int differingPixels(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += a.pixel(x, y) != b.pixel(x, y);
        }
    }
    return differing;
}

TEST(SpreadPicture, AMadeUpDayMatchesItsReference) {
    MadeUpDay day;
    const bool writeReferences = qEnvironmentVariableIsSet("VARDELO_WRITE_CHART_REFERENCES");
    for (const auto& [name, colours] : {std::pair{"smoke_day", PlotOptions::Colours::Light},
                                        std::pair{"smoke_day_dark", PlotOptions::Colours::Dark}}) {
        SCOPED_TRACE(name);
        const QImage actual = drawn(day, smoke(colours));
        const QString path = QStringLiteral(VARDELO_CHART_REFERENCE_DIR "/%1.png").arg(QLatin1String(name));
        if (writeReferences) {
            ASSERT_TRUE(actual.save(path));
            continue;
        }
        const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(expected.size(), actual.size()) << "no reference " << path.toStdString();
        const int differing = differingPixels(actual, expected);
        if (differing > 0) {
            const QString saved = QDir::temp().filePath(QLatin1String(name) + QLatin1String("-actual.png"));
            actual.save(saved);
            ADD_FAILURE() << differing << " pixels differ; the picture drawn is in " << saved.toStdString();
        }
    }
}

// One reply of two seconds in the fourth hour: the smoke of that hour, and so the whole picture,
// stays as it was; the line without the spread reaches up to it.
TEST(SpreadPicture, OneSpikeInAnHourLeavesTheSmokeUnchanged) {
    MadeUpDay quiet;
    MadeUpDay spiked(3 * 3600.0 + 1234);
    EXPECT_EQ(differingPixels(drawn(quiet, smoke()), drawn(spiked, smoke())), 0);
    EXPECT_GT(differingPixels(drawn(quiet, PlotOptions{}), drawn(spiked, PlotOptions{})), 1000);
}

// The median without loss takes the colour of its series: a second target's smoke is drawn in
// its own colour, never in the first one's green.
TEST(SpreadPicture, TheMedianTakesItsSeriesColour) {
    MadeUpDay day;
    for (const auto colours : {PlotOptions::Colours::Light, PlotOptions::Colours::Dark}) {
        SCOPED_TRACE(colours == PlotOptions::Colours::Dark ? "dark" : "light");
        const RoundTripPlot::PlotLine line{day.wholeDay(), 1, QStringLiteral("far"), true};
        auto chart = RoundTripPlot::make(std::span(&line, 1), 0, Day, Size, nullptr, 1.0, smoke(colours));
        ChartRenderer::render(*chart);
        const QImage image = chart->image().convertToFormat(QImage::Format_ARGB32);
        const auto pixelsOf = [&](Colour colour) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
                }
            }
            return count;
        };
        EXPECT_GT(pixelsOf(RoundTripPlot::seriesColour(1, colours)), Size.width() / 2);
        EXPECT_EQ(pixelsOf(RoundTripPlot::seriesColour(0, colours)), 0);
    }
}

TEST(SpreadCursor, SaysWhatAColumnSummarises) {
    struct Row {
        const char* name;
        ColumnSummary summary;
        const char* time;
        const char* span;
        const char* smoke;
    };
    const Row rows[] = {
        {"a bucket of the history",
         {43450, 43463, 1280, 3, 12, 31, 12.25, 16, 20.5, 24, 30.75},
         " 12:04:10-12:04:23 (summary of 1,280 requests) ",
         "12-31 ms, 3 lost",
         "median 20.5 ms, p5-p95 12.25-30.75 ms, 3 lost"},
        {"shorter than a second, to the hundredth",
         {60, 60.05, 5, 0, 0.5, 0.75, 0.5, 0.5, 0.6, 0.7, 0.75},
         " 01:00.00-01:00.05 (summary of 5 requests) ",
         "0.5-0.75 ms, 0 lost",
         "median 0.6 ms, p5-p95 0.5-0.75 ms, 0 lost"},
        {"nothing but lost requests",
         {3600, 3625.6, 4, 4},
         " 1:00:00-1:00:25 (summary of 4 requests) ",
         "no reply, 4 lost",
         "no reply, 4 lost"},
        {"one request",
         {10, 12, 1, 0, 9, 9, 9, 9, 9, 9, 9},
         " 00:10-00:12 (summary of 1 request) ",
         "9-9 ms, 0 lost",
         "median 9 ms, p5-p95 9-9 ms, 0 lost"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(summaryTimeLabel(row.summary).text.toStdString(), row.time);
        EXPECT_EQ(summaryValueText(row.summary, SummaryValues::Span).toStdString(), row.span);
        EXPECT_EQ(summaryValueText(row.summary, SummaryValues::Smoke).toStdString(), row.smoke);
    }
}

// Over the smoke of the whole day the cursor goes to the column under the pointer, which is one of
// the history's buckets, and its labels are drawn on the overlay.
TEST(SpreadCursor, LandsOnTheColumnUnderThePointer) {
    MadeUpDay day;
    const SeriesView view = day.wholeDay();
    auto chart = RoundTripPlot::make(view, 0, Day, Size, nullptr, 1.0, smoke());
    ChartRenderer::render(*chart);
    const int pixelX = chart->pixelXOfValue(20.5 * 3600);
    const double landed = drawTrackCursor(*chart, pixelX);
    const ColumnSummary* under = nullptr;
    for (int index = 0; index < view.summaryCount; ++index) {
        if (view.summaries[index].start <= landed && landed < view.summaries[index].end) {
            under = &view.summaries[index];
        }
    }
    ASSERT_NE(under, nullptr) << "the cursor landed at " << landed << " s";
    EXPECT_LE(std::abs(chart->pixelXOfValue(landed) - pixelX), 2);
    EXPECT_GT(under->lost, 0U) << "the evening hour loses one in eight";
    EXPECT_GT(under->count, 100U);
    EXPECT_FALSE(chart->overlayDrawn().isEmpty());
}

// Twenty minutes at 10 ms of a link that answers in 10-30 ms, loses one in twenty and answers one
// in two hundred late (150-400 ms); the series holds the newest 50,000 samples, 8.3 minutes.
struct FlakyLink {
    BucketHistory history;
    std::vector<double> times;
    std::vector<double> values;
    ChartSeries points;
    static constexpr int Samples = 120'000;

    FlakyLink() {
        std::mt19937 random(37);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int index = 0; index < Samples; ++index) {
            const double time = index * 0.01;
            const double draw = unit(random);
            const double roundTrip = draw < 0.05    ? NoChartValue
                                     : draw < 0.055 ? 150 + 250 * unit(random)
                                                    : 10 + 20 * unit(random);
            history.add(time, roundTrip == NoChartValue ? std::nan("") : roundTrip);
            times.push_back(time);
            values.push_back(roundTrip);
        }
    }
    SeriesView view(double start, double end, int pixels) {
        const auto held = std::ptrdiff_t(times.size()) - SeriesHolds;
        const SeriesView series{times.data() + held, values.data() + held, SeriesHolds};
        return points.chartSeries(series, &history, false, start, end, pixels);
    }
};

// The typical scale holds when the view reaches past the series into the history, at every zoom
// and with or without the spread: it reaches the 99th percentile of the view's requests, not the
// highest of each bucket.
TEST(TypicalScale, HoldsWhereTheViewReachesTheHistory) {
    FlakyLink link;
    const double end = FlakyLink::Samples * 0.01;
    struct View {
        const char* name;
        double span;
    };
    for (const View view :
         {View{"the series alone, 6.3 minutes", 380}, View{"one step out, 9.5 minutes", 570},
          View{"the whole run", end}, View{"a minute at the start", 60}}) {
        for (const PlotOptions::Spread spread : {PlotOptions::Spread::Shown, PlotOptions::Spread::Hidden}) {
            SCOPED_TRACE(std::string(view.name) +
                         (spread == PlotOptions::Spread::Shown ? ", smoke" : ", line"));
            const double start = view.span == 60 ? 0 : end - view.span;
            PlotOptions options;
            options.spread = spread;
            options.scale = PlotOptions::ValueScale::Typical;
            auto typical = RoundTripPlot::make(link.view(start, start + view.span, 700), start,
                                               start + view.span, QSize(700, 300), nullptr, 1.0, options);
            typical->layout();
            EXPECT_LE(typical->yAxis().upperLimit(), 40);
            EXPECT_GE(typical->yAxis().upperLimit(), 30);
            options.scale = PlotOptions::ValueScale::Maximum;
            auto highest = RoundTripPlot::make(link.view(start, start + view.span, 700), start,
                                               start + view.span, QSize(700, 300), nullptr, 1.0, options);
            highest->layout();
            if (spread == PlotOptions::Spread::Hidden) {
                EXPECT_GE(highest->yAxis().upperLimit(), 150) << "the late replies are in view";
            }
        }
    }
}

} // namespace
