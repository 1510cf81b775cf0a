#pragma once

#include "chart/core/SeriesView.h"
#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripPlot.h"

#include <QColor>
#include <QImage>
#include <memory>
#include <vector>

// A series held in vectors for chart tests: one sample per second from 0, with the given values.
struct ChartTestSeries {
    std::vector<double> times;
    std::vector<double> values;

    explicit ChartTestSeries(std::vector<double> samples) : values(std::move(samples)) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            times.push_back(double(i));
        }
    }
    SeriesView view() const { return {times.data(), values.data(), int(values.size())}; }
};

// Replies of 20 to 29 ms, one a second for 400 seconds and the one at 400: in a 401-pixel plot
// over 400 seconds, sample t lies at pixel x = t.
inline ChartTestSeries fourHundredSeconds() {
    std::vector<double> values;
    for (int i = 0; i <= 400; ++i) {
        values.push_back(20.0 + i % 10);
    }
    return ChartTestSeries(values);
}

// A round-trip chart as the window shows it: made, then rendered.
inline std::unique_ptr<XYChart> renderedPlot(const SeriesView& series, double viewStart, double viewEnd,
                                             QSize size, std::shared_ptr<ImageRecycler> recycler = nullptr,
                                             const PlotOptions& options = {}) {
    auto chart = RoundTripPlot::make(series, viewStart, viewEnd, size, std::move(recycler), 1.0, options);
    ChartRenderer::render(*chart);
    return chart;
}

// The round-trip line's dark green, against the blue gradient, white grid and red bands.
inline bool isLineGreen(QRgb pixel) {
    return qGreen(pixel) > 100 && qRed(pixel) < 100 && qBlue(pixel) < 120;
}
// The light-red band over the blue gradient: more red than blue.
inline bool isBandRed(QRgb pixel) {
    return qRed(pixel) > qBlue(pixel) + 20;
}

inline bool columnHas(const QImage& image, int x, int top, int bottom, bool (*test)(QRgb)) {
    for (int y = top; y <= bottom; ++y) {
        if (test(image.pixel(x, y))) {
            return true;
        }
    }
    return false;
}
