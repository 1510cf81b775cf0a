// A day of a 10 ms run reviewed from its recording: 8.64 million rows parsed, the memory each
// result takes while it is read and once it is shown, and a full redraw of the whole day's view,
// to set beside vardelo-chart-bench's full redraw of 50,000 samples.
#include "chart/core/ChartSeries.h"
#include "chart/core/ViewPortManager.h"
#include "chart/render/ChartRenderer.h"
#include "chart/roundtrip/RoundTripPlot.h"
#include "chart/roundtrip/TrackCursor.h"
#include "measure/CsvWriter.h"
#include "measure/PingRun.h"
#include "measure/RecordingReader.h"
#include "measure/ResultCsv.h"
#include "tests/support/FakeRunWindow.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace {

constexpr std::int64_t DayAtTenMilliseconds = std::int64_t{24} * 3600 * 100;

// A day's recording as the recorder writes it: replies of 10 to 40 ms with their microseconds,
// one request in 97 timed out and one in 1009 failed.
const std::string& dayText() {
    static const std::string text = [] {
        using namespace std::chrono;
        const system_clock::time_point timeZero = sys_days(2026y / December / 13) + 8h;
        CsvWriter writer;
        ResultCsv::writeRecordingHeader(writer);
        const ResultCsv::Host host{"gateway.example", "192.0.2.1"};
        for (std::int64_t index = 0; index < DayAtTenMilliseconds; ++index) {
            PingResult result{index * 10, ResultCode::TimedOut, -1};
            if (index % 1009 == 7) {
                result.code = ResultCode::Failed;
            } else if (index % 97 != 13) {
                result.rttMicroseconds = static_cast<std::int32_t>(10000 + (index * 7919) % 30000);
                result.code = (result.rttMicroseconds + 500) / 1000;
            }
            ResultCsv::writeRecordingRow(writer, ResultRow::from(index + 1, result, timeZero), host);
        }
        return writer.takeText();
    }();
    return text;
}

void parseDay(benchmark::State& state) {
    const std::string& text = dayText();
    std::size_t results = 0;
    for (auto _ : state) {
        RecordingReader reader;
        reader.expectBytes(text.size());
        if (!reader.read(text) || !reader.finish()) {
            state.SkipWithError(reader.failure()->what.c_str());
            return;
        }
        const Recording recording = reader.take();
        results = recording.results.size();
        state.counters["bytes_per_result_read"] =
            static_cast<double>(recording.results.capacity() * sizeof(RecordedResult)) /
            static_cast<double>(results);
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(results), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(parseDay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ReviewedDay {
    FakeRunWindow window{FakeRunWindow::Log::Nothing};
    PingRun run{window};
    ChartSeries points;
};

ReviewedDay& reviewedDay() {
    static ReviewedDay* day = [] {
        Recording recording;
        RecordingReader::readAll(dayText(), recording);
        auto* reviewed = new ReviewedDay;
        reviewed->run.review(recording, "day.csv");
        return reviewed;
    }();
    return *day;
}

// Counting a read day into the window's figures, series and history.
void countDay(benchmark::State& state) {
    Recording recording;
    RecordingReader::readAll(dayText(), recording);
    for (auto _ : state) {
        FakeRunWindow window{FakeRunWindow::Log::Nothing};
        PingRun run(window);
        run.review(recording, "day.csv");
        benchmark::DoNotOptimize(run.statistics().sentCount);
        // What stays once the day is shown: the history of the whole run and the series.
        state.counters["bytes_per_result_held"] =
            static_cast<double>(run.bucketHistory().memoryBytes() + run.series().memoryBytes()) /
            static_cast<double>(recording.results.size());
    }
}
BENCHMARK(countDay)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole day in one view, as vardelo-chart-bench's fullRedraw draws 50,000 samples: the
// chart's points from the history at the columns' detail, the chart built and rendered, the cursor;
// the line (third argument 0) or the smoke of the spread (1).
void wholeDayRedraw(benchmark::State& state) {
    ReviewedDay& day = reviewedDay();
    const QSize size(int(state.range(0)), int(state.range(1)));
    PlotOptions options;
    options.spread = state.range(2) == 1 ? PlotOptions::Spread::Shown : PlotOptions::Spread::Hidden;
    const double end = static_cast<double>(DayAtTenMilliseconds) / 100.0;
    const auto recycler = std::make_shared<ImageRecycler>();
    int points = 0;
    for (auto _ : state) {
        const SeriesView series = day.points.chartSeries(
            day.run.displayedSeries(), &day.run.bucketHistory(), true, 0.0, end, size.width(),
            options.spread == PlotOptions::Spread::Shown ? ChartSeries::Detail::Percentiles
                                                         : ChartSeries::Detail::Extremes);
        points = series.sampleCount;
        auto chart = RoundTripPlot::make(series, 0.0, end, size, recycler, 1.0, options);
        ChartRenderer::render(*chart);
        drawTrackCursor(*chart, chart->width());
        benchmark::DoNotOptimize(chart->image().constBits());
    }
    state.counters["points"] = points;
}
BENCHMARK(wholeDayRedraw)
    ->Args({3840, 2160, 0})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({800, 400, 0})
    ->Args({800, 400, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
