// Renders a chart with the track cursor to a PNG, so it can be looked at without the window:
//   vardelo-chart-look OUT.png [WIDTH HEIGHT [VIEW_SECONDS]] [--recording FILE.csv] [--typical]
//                      [--log] [--dark] [--targets N]
// Without a recording: a few minutes of replies with two timeout spells. With one (the program's
// own CSV): its results at their send times, the view ending at the last. The switches are the
// background menu's scale entries and the colours of a dark desktop; --targets draws N made-up
// targets (the first selected), their sends spread over each interval.
#include "SyntheticSeries.h"
#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// The results of a recording, in send order: run_ms as the send time, rtt_ms or a timeout.
std::unique_ptr<SampleSeries> recordedSeries(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    auto series = std::make_unique<SampleSeries>();
    file.readLine(); // the header
    std::vector<std::pair<double, double>> samples;
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char(','));
        if (fields.size() < 5) {
            continue;
        }
        // Whole milliseconds, as the chart shows them unless fractions are asked for.
        const double value = fields[3].isEmpty() ? SampleSeries::NoValue : std::round(fields[3].toDouble());
        samples.emplace_back(fields[2].toDouble() / 1000.0, value);
    }
    // The newest samples, as many as the series holds.
    const std::size_t first = samples.size() > std::size_t(SampleSeries::Capacity)
                                  ? samples.size() - std::size_t(SampleSeries::Capacity)
                                  : 0;
    for (std::size_t i = first; i < samples.size(); ++i) {
        series->sampleTimes[i - first] = samples[i].first;
        series->sampleValues[i - first] = samples[i].second;
        series->sampleCount = int(i - first + 1);
    }
    return series;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    std::vector<const char*> positional;
    PlotOptions options;
    QString recording;
    int targets = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--typical") == 0) {
            options.scale = PlotOptions::ValueScale::Typical;
        } else if (std::strcmp(argv[i], "--log") == 0) {
            options.axis = PlotOptions::ValueAxis::Logarithmic;
        } else if (std::strcmp(argv[i], "--dark") == 0) {
            options.colours = PlotOptions::Colours::Dark;
        } else if (std::strcmp(argv[i], "--targets") == 0 && i + 1 < argc) {
            targets = std::clamp(std::atoi(argv[++i]), 1, 10);
        } else if (std::strcmp(argv[i], "--recording") == 0 && i + 1 < argc) {
            recording = QString::fromLocal8Bit(argv[++i]);
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.empty()) {
        std::fprintf(
            stderr,
            "usage: %s OUT.png [WIDTH HEIGHT [VIEW_SECONDS]] [--recording FILE.csv] [--typical] [--log] "
            "[--dark] [--targets N]\n",
            argv[0]);
        return 2;
    }
    const int width = positional.size() >= 3 ? std::atoi(positional[1]) : 698;
    const int height = positional.size() >= 3 ? std::atoi(positional[2]) : 260;
    const double viewSeconds = positional.size() >= 4 ? std::atof(positional[3]) : 120.0;

    std::unique_ptr<SampleSeries> series;
    if (recording.isEmpty()) {
        series = syntheticSeries(1900, 0.1);
        for (int i : {1750, 1751, 1752, 1800}) {
            series->sampleValues[std::size_t(i)] = SampleSeries::NoValue;
        }
    } else if (!(series = recordedSeries(recording)) || series->sampleCount < 1) {
        std::fprintf(stderr, "no results in %s\n", recording.toLocal8Bit().constData());
        return 1;
    }
    const double viewEnd = series->sampleTimes[std::size_t(series->sampleCount - 1)];
    const double viewStart = viewEnd - viewSeconds;
    // The other targets: further away, each a little slower, with spells of loss of their own.
    std::vector<std::unique_ptr<SampleSeries>> others;
    const char* const names[] = {"gw", "isp", "far", "dns", "vpn", "lab", "cdn", "ntp", "mail", "web"};
    std::vector<RoundTripPlot::PlotLine> lines{{series->view(), 0, QString::fromLatin1(names[0]), true}};
    for (int k = 1; k < targets; ++k) {
        auto other = syntheticSeries(series->sampleCount, 0.1);
        for (int i = 0; i < other->sampleCount; ++i) {
            other->sampleTimes[std::size_t(i)] = series->sampleTimes[std::size_t(i)] + 0.1 * k / targets;
            double& value = other->sampleValues[std::size_t(i)];
            value = i % (53 + 7 * k) == k ? SampleSeries::NoValue : value + 9.0 * k;
        }
        lines.push_back({other->view(), k, QString::fromLatin1(names[k]), false});
        others.push_back(std::move(other));
    }
    auto chart = RoundTripPlot::make(lines, viewStart, viewEnd, QSize(width, height), nullptr, 1.0, options);
    ChartRenderer::render(*chart);
    // The cursor on the sample a little right of the view's middle.
    const double* times = series->sampleTimes.data();
    const auto cursorSample =
        std::lower_bound(times, times + series->sampleCount, viewStart + 0.55 * viewSeconds) - times;
    drawTrackCursor(
        *chart, chart->pixelXOfValue(times[std::min<std::ptrdiff_t>(cursorSample, series->sampleCount - 1)]),
        options.colours);

    QImage shown = chart->image();
    QPainter painter(&shown);
    painter.drawImage(0, 0, chart->overlay());
    painter.end();
    return shown.save(QString::fromLocal8Bit(positional[0])) ? 0 : 1;
}
