// Full chart redraws with 50,000 samples in view, and the overlay-only redraw of a mouse move.
#include "SyntheticSeries.h"
#include "chart/core/LineDecimation.h"
#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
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

// A full redraw of several targets over one view of 500 s at 1920 x 1080, the first selected:
// /targets/samples each. 10 targets of 5,000 samples (at 100 ms) hold the requests of one target
// of 50,000 (at 10 ms, fullRedraw/1920/1080).
void fullRedrawOfTargets(benchmark::State& state) {
    const int targets = int(state.range(0));
    const int samples = int(state.range(1));
    const double interval = 500.0 / samples;
    std::vector<std::unique_ptr<SampleSeries>> series;
    std::vector<RoundTripPlot::PlotLine> lines;
    for (int k = 0; k < targets; ++k) {
        // Their sends spread over each interval, each target a little slower than the one before.
        auto one = syntheticSeries(samples, interval, 97 + k);
        for (int i = 0; i < one->sampleCount; ++i) {
            one->sampleTimes[std::size_t(i)] += interval * k / targets;
            if (one->sampleValues[std::size_t(i)] != SampleSeries::NoValue) {
                one->sampleValues[std::size_t(i)] += 4.0 * k;
            }
        }
        lines.push_back({one->view(), k, QStringLiteral("target %1").arg(k + 1), k == 0});
        series.push_back(std::move(one));
    }
    const QSize size(1920, 1080);
    const auto recycler = std::make_shared<ImageRecycler>();
    for (auto _ : state) {
        auto chart = RoundTripPlot::make(lines, 0.0, 500.0, size, recycler);
        ChartRenderer::render(*chart);
        drawTrackCursor(*chart, chart->width());
        benchmark::DoNotOptimize(chart->image().constBits());
    }
}
BENCHMARK(fullRedrawOfTargets)
    ->ArgNames({"targets", "samples"})
    ->Args({1, 5000})
    ->Args({3, 5000})
    ->Args({10, 5000})
    ->Args({1, 50000})
    ->Args({3, 50000})
    ->Args({10, 50000})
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

// One tick of a run whose view follows it, after its first minute: a 60 s view of 10 ms samples,
// one in 97 a timeout, that moves on by N pixels of its plot (about 3 a tick at 1920 pixels), drawn
// over the chart shown, with the cursor on the newest sample. /0 moves it by half a pixel, which
// no picture can follow: each tick is drawn whole, as every scrolling tick used to be. With
// spread 1 the view is drawn as smoke (six samples to a column), which is drawn whole each tick.
void scrollByPixels(benchmark::State& state) {
    const SampleSeries& series = fullSeries();
    const QSize size(int(state.range(0)), int(state.range(1)));
    const double pixels = state.range(2) == 0 ? 0.5 : double(state.range(2));
    PlotOptions options;
    options.spread = state.range(3) == 1 ? PlotOptions::Spread::Shown : PlotOptions::Spread::Hidden;
    const auto recycler = std::make_shared<ImageRecycler>();
    constexpr double View = 60.0;
    // The plot runs from the chart's first column to its last.
    const double pixel = View / (size.width() - 1);
    const double last = series.sampleTimes[SampleSeries::Capacity - 1];
    auto make = [&](double start) {
        SeriesView view = series.view();
        view.sampleCount =
            int(std::upper_bound(series.sampleTimes.data(), series.sampleTimes.data() + series.sampleCount,
                                 start + View) -
                series.sampleTimes.data());
        return RoundTripPlot::make(view, start, start + View, size, recycler, 1.0, options);
    };
    int step = 0;
    auto shown = make(0.0);
    ChartRenderer::render(*shown);
    int moved = 0;
    for (auto _ : state) {
        ++step;
        if ((step + 1) * pixels * pixel + View > last) {
            // Back to the start: not a tick, so not timed.
            state.PauseTiming();
            step = 0;
            shown = make(0.0);
            ChartRenderer::render(*shown);
            state.ResumeTiming();
            continue;
        }
        auto chart = make(step * pixels * pixel);
        moved += ChartRenderer::renderOver(*chart, *shown).moved > 0 ? 1 : 0;
        drawTrackCursor(*chart, chart->width());
        benchmark::DoNotOptimize(chart->image().constBits());
        shown = std::move(chart);
    }
    // The ticks whose picture moved; the others (the y scale changed) were drawn whole.
    state.counters["moved"] = benchmark::Counter(double(moved), benchmark::Counter::kAvgIterations);
}
BENCHMARK(scrollByPixels)
    ->ArgNames({"width", "height", "pixels", "spread"})
    ->Args({1920, 1080, 0, 0})
    ->Args({1920, 1080, 1, 0})
    ->Args({1920, 1080, 3, 0})
    ->Args({1920, 1080, 3, 1})
    ->Args({1920, 1080, 40, 0})
    ->Args({3840, 2160, 0, 0})
    ->Args({3840, 2160, 3, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The per-column reduction of a full view: 50,000 samples onto the columns of a plot.
void reduceView(benchmark::State& state) {
    const SampleSeries& series = fullSeries();
    const int width = int(state.range(0));
    const double end = series.sampleTimes[SampleSeries::Capacity - 1];
    const LinearTransform xAxis{0.0, end, 0.0, double(width - 1)};
    const LinearTransform yAxis{0.0, 100.0, 1000.0, 0.0};
    PixelPolyline line;
    for (auto _ : state) {
        toPixelPolyline(series.sampleTimes.data(), series.sampleValues.data(), SampleSeries::Capacity,
                        SampleSeries::NoValue, xAxis, yAxis, Decimation::PerPixelColumn, line);
        benchmark::DoNotOptimize(line.points.data());
    }
}
BENCHMARK(reduceView)->Arg(1920)->Arg(3840)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
