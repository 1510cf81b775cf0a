// Renders a few minutes of replies with two timeout spells and the track cursor to a PNG, so the
// chart can be looked at without the window: vardelo_chart_look OUT.png [WIDTH HEIGHT [VIEW_SECONDS]]
#include "SyntheticSeries.h"
#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [WIDTH HEIGHT [VIEW_SECONDS]]\n", argv[0]);
        return 2;
    }
    const int width = argc >= 4 ? std::atoi(argv[2]) : 698;
    const int height = argc >= 4 ? std::atoi(argv[3]) : 260;
    const double viewSeconds = argc >= 5 ? std::atof(argv[4]) : 120.0;

    auto series = syntheticSeries(1900, 0.1);
    for (int i : {1750, 1751, 1752, 1800}) {
        series->sampleValues[std::size_t(i)] = SampleSeries::NoValue;
    }
    const double viewEnd = series->sampleTimes[std::size_t(series->sampleCount - 1)];
    const double viewStart = viewEnd - viewSeconds;
    auto chart = RoundTripPlot::make(series->view(), viewStart, viewEnd, QSize(width, height));
    ChartRenderer::render(*chart);
    // The cursor on a reply a little right of the view's middle, or on the first sample when the
    // view reaches back before the series starts there.
    const int cursorSample =
        std::clamp(int((viewStart + 0.55 * viewSeconds) / 0.1), 0, series->sampleCount - 1);
    drawTrackCursor(*chart, chart->pixelXOfValue(series->sampleTimes[std::size_t(cursorSample)]));

    QImage shown = chart->image();
    QPainter painter(&shown);
    painter.drawImage(0, 0, chart->overlay());
    painter.end();
    return shown.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
