// Full chart redraws with 50,000 samples in view, and the overlay-only redraw of a mouse move.
#include "SyntheticSeries.h"
#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {
// 50,000 samples at 10 ms, one in 97 a timeout: many short bands across the view.
const SampleSeries& fullSeries() {
    static const auto series = syntheticSeries(SampleSeries::Capacity, 0.01, 97);
    return *series;
}

void fullRedraw(benchmark::State& state) {
    const SampleSeries& series = fullSeries();
    const double end = series.sampleTimes[SampleSeries::Capacity - 1];
    const QSize size(int(state.range(0)), int(state.range(1)));
    // As the dialog does: the previous chart's buffers serve the next one.
    const auto recycler = std::make_shared<ImageRecycler>();
    for (auto _ : state) {
        auto chart = RoundTripPlot::make(series.view(), 0.0, end, size, recycler);
        ChartRenderer::render(*chart);
        drawTrackCursor(*chart, chart->width());
        benchmark::DoNotOptimize(chart->image().constBits());
    }
}
BENCHMARK(fullRedraw)
    ->Args({3840, 2160})
    ->Args({1920, 1080})
    ->Args({800, 400})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One tick of a run whose view stands still, as in its first minute: 10 ms samples, 30 to 60 s of
// them in a 60 s view, one in 997 a timeout, ten more each tick. /0 draws the chart whole, as
// every tick used to; /1 draws it over the chart shown, as the window does now.
void tickInAStandingView(benchmark::State& state) {
    constexpr int FirstCount = 3000;
    constexpr int LastCount = 6000;
    constexpr int PerTick = 10;
    static const auto series = syntheticSeries(LastCount, 0.01, 997);
    const QSize size(int(state.range(0)), int(state.range(1)));
    const bool over = state.range(2) == 1;
    const auto recycler = std::make_shared<ImageRecycler>();
    auto make = [&](int count) {
        SeriesView view = series->view();
        view.sampleCount = count;
        return RoundTripPlot::make(view, 0.0, 60.0, size, recycler);
    };
    int count = FirstCount;
    auto shown = make(count);
    ChartRenderer::render(*shown);
    for (auto _ : state) {
        if (count + PerTick > LastCount) {
            // Back to 30 s: not a tick, so not timed.
            state.PauseTiming();
            count = FirstCount;
            shown = make(count);
            ChartRenderer::render(*shown);
            state.ResumeTiming();
        }
        count += PerTick;
        auto chart = make(count);
        if (over) {
            ChartRenderer::renderOver(*chart, *shown);
        } else {
            ChartRenderer::render(*chart);
        }
        drawTrackCursor(*chart, chart->width());
        benchmark::DoNotOptimize(chart->image().constBits());
        shown = std::move(chart);
    }
}
BENCHMARK(tickInAStandingView)
    ->ArgNames({"width", "height", "over"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor under any full redraw: writing every pixel of an image of that size once, and the
// viewer's copy of it onto the window.
void writeEveryPixel(benchmark::State& state) {
    QImage image(int(state.range(0)), int(state.range(1)), QImage::Format_ARGB32_Premultiplied);
    quint32 colour = 0xFF000000;
    for (auto _ : state) {
        image.fill(++colour);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(writeEveryPixel)
    ->Args({3840, 2160})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void copyEveryPixel(benchmark::State& state) {
    QImage image(int(state.range(0)), int(state.range(1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFF336699);
    QImage window(image.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&window);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, image);
        painter.end();
        benchmark::DoNotOptimize(window.constBits());
    }
}
BENCHMARK(copyEveryPixel)
    ->Args({3840, 2160})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void overlayRedraw(benchmark::State& state) {
    const SampleSeries& series = fullSeries();
    const double end = series.sampleTimes[SampleSeries::Capacity - 1];
    auto chart = RoundTripPlot::make(series.view(), 0.0, end, QSize(1920, 1080));
    ChartRenderer::render(*chart);
    int x = 0;
    for (auto _ : state) {
        x = (x + 37) % chart->width();
        benchmark::DoNotOptimize(drawTrackCursor(*chart, x));
    }
}
BENCHMARK(overlayRedraw)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
