#include "chart/core/ViewPortManager.h"
#include "measure/RefreshCycle.h"
#include "measure/ResultHandOff.h"
#include "measure/RunControl.h"
#include "measure/RunWindow.h"
#include "measure/SampleSeries.h"
#include "measure/Statistics.h"
#include "tests/support/FakeRunWindow.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <string>

namespace {

// A window that takes the texts and requests and does nothing with them, so that only the
// tick's own work is measured (the label texts are still formatted).
// The run the cycle serves: no resolution result comes, nothing stops.
class QuietRun : public RunControl {
public:
    std::optional<Resolution> currentResolution() const override { return std::nullopt; }
    void StopRun() override {}
};

struct Bench {
    ResultHandOff handOff;
    SampleSeries series;
    Statistics statistics;
    FakeRunWindow window{FakeRunWindow::Log::Nothing};
    QuietRun run;
    RefreshCycle cycle{handOff, series, statistics, run, window};
    int nextSendTime = 0;

    void deliver(int count) {
        for (int i = 0; i < count; ++i) {
            handOff.OnPingResult(nextSendTime, 20 + i % 7, (20 + i % 7) * 1000 + i % 500);
            nextSendTime += 10;
        }
    }
};

// One tick at the shortest interval (10 results), with the series kept below the compaction
// threshold so that every iteration measures the ordinary path.
void BM_TickOfTenResults(benchmark::State& state) {
    auto bench = std::make_unique<Bench>();
    for (auto _ : state) {
        if (bench->series.sampleCount > 40000) {
            bench->series.sampleCount = 30000;
        }
        bench->deliver(10);
        bench->cycle.OnTimer();
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_TickOfTenResults);

// The tick that compacts a full series: 47499 samples of the times, whole milliseconds and
// microseconds move down (the fine values only while they are shown).
void BM_TickThatCompacts(benchmark::State& state) {
    auto bench = std::make_unique<Bench>();
    bench->deliver(9999);
    bench->cycle.OnTimer();
    for (auto _ : state) {
        state.PauseTiming();
        bench->series.sampleCount = SampleSeries::Capacity - 5;
        bench->deliver(10);
        state.ResumeTiming();
        bench->cycle.OnTimer();
    }
}
BENCHMARK(BM_TickThatCompacts);

// A full hand-off buffer taken at once, as after the window thread was held up for 100 s; with
// the argument 1 in fine display, where the series also keeps the fractions the chart plots.
void BM_TickOfAFullBuffer(benchmark::State& state) {
    auto bench = std::make_unique<Bench>();
    bench->cycle.setDisplay(state.range(0) == 1 ? RoundTripDisplay::Fractions
                                                : RoundTripDisplay::WholeMilliseconds);
    for (auto _ : state) {
        state.PauseTiming();
        bench->series.sampleCount = 0;
        bench->deliver(ResultHandOff::Capacity);
        state.ResumeTiming();
        bench->cycle.OnTimer();
    }
    state.SetItemsProcessed(state.iterations() * ResultHandOff::Capacity);
}
BENCHMARK(BM_TickOfAFullBuffer)->Arg(0)->Arg(1);

} // namespace
