// The whole chart as the window shows it, pixel for pixel, against pictures rendered by the code
// as it stood when they were made. Drawing may get faster or be rearranged; what reaches the
// screen for a given series, view and cursor must not change unless someone means it to.
//
// A deliberate change of the picture: look at the "-actual.png" files the failing test writes
// beside its message, and when they are right, write new references with
//   VARDELO_WRITE_CHART_REFERENCES=1 build/dev/tests/chart/roundtrip/vardelo_chart_picture_test
// then look at them again (git diff shows the PNGs) and commit them with the change.
#include "ChartTestSeries.h"
#include "chart/roundtrip/RoundTripChart.h"
#include "chart/viewer/CChartViewer.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Replies around 20 ms with slow waves, jitter and spikes, and timeouts where asked: every
// timeoutEvery-th sample and the runs listed. Deterministic.
ChartTestSeries sampleRun(int count, double intervalSeconds, int timeoutEvery,
                          std::vector<std::pair<int, int>> timeoutRuns = {}) {
    std::vector<double> values;
    unsigned state = 2024;
    auto noise = [&state] {
        state = state * 1103515245u + 12345u;
        return double((state >> 16) & 0x7FFF) / 32767.0;
    };
    for (int i = 0; i < count; ++i) {
        const double time = i * intervalSeconds;
        double rtt = 18.0 + 4.0 * std::sin(time / 9.0) + 6.0 * noise() * noise();
        if (noise() > 0.985) {
            rtt += 25.0 + 40.0 * noise();
        }
        values.push_back(std::round(rtt));
        if (timeoutEvery > 0 && i % timeoutEvery == timeoutEvery / 2) {
            values.back() = SeriesView::NoValue;
        }
    }
    for (const auto& [first, last] : timeoutRuns) {
        for (int i = first; i <= last && i < count; ++i) {
            values[std::size_t(i)] = SeriesView::NoValue;
        }
    }
    ChartTestSeries series(std::move(values));
    for (int i = 0; i < count; ++i) {
        series.times[std::size_t(i)] = std::round(i * intervalSeconds * 1000.0) / 1000.0;
    }
    return series;
}

struct PictureCase {
    const char* name;
    QSize size;
    ChartTestSeries series;
    double viewLeft; // viewport left and width, as fractions of the full range
    double viewWidth;
    int cursorX; // where the pointer moves; -1 leaves the cursor on the newest sample
    // Other targets' series beside the first, which is the selected one.
    std::vector<ChartTestSeries> others = {};
};

std::vector<PictureCase> pictureCases() {
    std::vector<PictureCase> cases;
    // Two minutes at 1 s: line segments between points, a timeout spell and a lone timeout, the
    // cursor in the left half with its value box to the right of the line.
    cases.push_back({"few_samples_cursor_left", QSize(698, 260), sampleRun(121, 1.0, 0, {{40, 43}, {80, 80}}),
                     0.0, 1.0, 200});
    // 20,000 samples at 50 ms, one in 97 a timeout: many samples to a pixel column, hundreds of
    // narrow bands, the cursor on the newest sample at the right edge.
    cases.push_back({"dense_bands_cursor_newest", QSize(800, 400), sampleRun(20000, 0.05, 97), 0.0, 1.0, -1});
    // A zoomed view inside the run: lines cross both edges of the plot area, the cursor in the
    // right half with its value box to the left.
    cases.push_back({"zoomed_middle_cursor_right", QSize(640, 300), sampleRun(3000, 0.1, 61, {{1400, 1430}}),
                     0.45, 0.05, 500});
    // Three targets of one run, their sends a third of a second apart: the selected one in full
    // (its bands, its scale, its value by the cursor), the others' lines in their palette colours on
    // its scale, and the cursor on the newest sample with the others' values in its box.
    {
        ChartTestSeries second = sampleRun(121, 1.0, 0, {{70, 75}});
        ChartTestSeries third = sampleRun(121, 1.0, 0);
        for (std::size_t i = 0; i < second.times.size(); ++i) {
            second.times[i] += 1.0 / 3.0;
            second.values[i] =
                second.values[i] == SeriesView::NoValue ? SeriesView::NoValue : second.values[i] + 25.0;
            third.times[i] += 2.0 / 3.0;
            third.values[i] =
                third.values[i] == SeriesView::NoValue ? SeriesView::NoValue : third.values[i] / 2.0;
        }
        cases.push_back({"three_targets_cursor_newest",
                         QSize(698, 260),
                         sampleRun(121, 1.0, 0, {{40, 43}, {80, 80}}),
                         0.0,
                         1.0,
                         -1,
                         {second, third}});
    }
    return cases;
}

QImage render(const PictureCase& picture) {
    CChartViewer viewer;
    RoundTripChart chart;
    // The line, as the chart kit draws it without the spread.
    chart.options.spread = PlotOptions::Spread::Hidden;
    std::chrono::steady_clock::time_point now{};
    viewer.setClock([&now] { return now += std::chrono::milliseconds(50); });
    viewer.resize(picture.size);
    const SeriesView view = picture.series.view();
    QObject::connect(&viewer, &CChartViewer::mouseMovePlotArea, &viewer,
                     [&] { chart.OnChartMouseMovePlotArea(viewer, view); });
    viewer.viewport().updateFullRange(view.sampleTimes[0], view.sampleTimes[view.sampleCount - 1]);
    viewer.viewport().setViewportLeft(picture.viewLeft);
    viewer.viewport().setViewportWidth(picture.viewWidth);
    std::vector<PlotSeries> lines;
    if (picture.others.empty()) {
        chart.drawChart(viewer, view, picture.size);
    } else {
        lines.push_back({[view](double, double, int) { return view; }, 0, QStringLiteral("gw"), true});
        const QString names[] = {QStringLiteral("isp"), QStringLiteral("far")};
        for (std::size_t index = 0; index < picture.others.size(); ++index) {
            const SeriesView other = picture.others[index].view();
            lines.push_back({[other](double, double, int) { return other; }, static_cast<int>(index) + 1,
                             names[index % 2], false});
        }
        chart.drawChart(viewer, lines, picture.size);
    }
    if (picture.cursorX >= 0) {
        const QPointF position(picture.cursorX, picture.size.height() / 2);
        QMouseEvent move(QEvent::MouseMove, position, viewer.mapToGlobal(position), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &move);
    }
    return viewer.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QString referencePath(const char* name) {
    return QStringLiteral(VARDELO_CHART_REFERENCE_DIR "/%1.png").arg(QLatin1String(name));
}

TEST(ChartPictureTest, MatchesTheReferencePixelForPixel) {
    const bool writeReferences = qEnvironmentVariableIsSet("VARDELO_WRITE_CHART_REFERENCES");
    for (const PictureCase& picture : pictureCases()) {
        SCOPED_TRACE(picture.name);
        const QImage actual = render(picture);
        ASSERT_EQ(actual.size(), picture.size);
        if (writeReferences) {
            ASSERT_TRUE(actual.save(referencePath(picture.name)));
            continue;
        }
        const QImage expected = QImage(referencePath(picture.name)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(expected.isNull()) << "no reference " << referencePath(picture.name).toStdString();
        ASSERT_EQ(expected.size(), actual.size());
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                if (actual.pixel(x, y) != expected.pixel(x, y)) {
                    if (differing++ == 0) {
                        first = QPoint(x, y);
                    }
                }
            }
        }
        if (differing > 0) {
            const QString saved =
                QDir::temp().filePath(QLatin1String(picture.name) + QLatin1String("-actual.png"));
            actual.save(saved);
            ADD_FAILURE() << differing << " pixels differ, the first at (" << first.x() << ", " << first.y()
                          << "): " << std::hex << actual.pixel(first) << " instead of "
                          << expected.pixel(first) << std::dec << "; the picture drawn is in "
                          << saved.toStdString();
        }
    }
    if (writeReferences) {
        GTEST_SKIP() << "references written to " VARDELO_CHART_REFERENCE_DIR;
    }
}

} // namespace
