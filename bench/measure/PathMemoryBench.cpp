// What a path's hops hold after thirty days at one probe a second: eight hop targets, each counted
// as the window counts a hop (series, statistics, the history of full results and of the whole
// run), measured as the heap they take. Rounds of 20 to 39 ms with one probe in 40 lost (a
// router's limit), and every hop a little slower than the one before.
#include "engine/CPinger.h"
#include "measure/RecordingReader.h"
#include "measure/TargetRun.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr int Hops = 8;
constexpr std::int64_t ThirtyDaysAtOneSecond = std::int64_t{30} * 24 * 3600;
constexpr std::int64_t Chunk = 10'000;

// The session of hop targets under review: nothing above them listens.
class QuietSession final : public TargetRun::Session {
public:
    TargetRun::Counting counting() const override { return TargetRun::Counting::Review; }
    void targetEnded(TargetRun&) override {}
    void resultsCounted(TargetRun&, std::int64_t, std::span<const PingResult>) override {}
    void eventsChanged(TargetRun&, const std::vector<EventDetector::Change>&) override {}
    RunWindow* shownWindow(const TargetRun&) override { return nullptr; }
    void samplesShown(TargetRun&, double, double) override {}
};

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The argument is the host's interval in ms, which the hops' series and result rings are laid
// out for: the default 100, and 1000.
void BM_EightHopsThirtyDaysAtOneSecond(benchmark::State& state) {
    const auto hostInterval = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        QuietSession session;
        const std::size_t before = heapInUse();
        std::vector<std::unique_ptr<TargetRun>> hops;
        for (int hop = 0; hop < Hops; ++hop) {
            hops.push_back(std::make_unique<TargetRun>(session));
            // A hop as a path run starts it, laid out for its interval; its pinger is given an
            // address that resolution refuses, so it sends nothing.
            hops.back()->startHop("0.0.0.0", hop + 1,
                                  std::make_unique<CPinger>(IcmpTransportOptions{}, ProbeOptions{}), 1000,
                                  hostInterval, 2000, 32);
        }
        std::vector<RecordedResult> results(Chunk);
        for (std::int64_t first = 0; first < ThirtyDaysAtOneSecond; first += Chunk) {
            for (int hop = 0; hop < Hops; ++hop) {
                for (std::int64_t index = 0; index < Chunk; ++index) {
                    const std::int64_t probe = first + index;
                    const std::int32_t microseconds =
                        static_cast<std::int32_t>((20 + hop + probe % 20) * 1000 + probe % 997);
                    results[static_cast<std::size_t>(index)] =
                        probe % 40 == 39 ? RecordedResult{probe * 1000, ResultCode::TimedOut}
                                         : RecordedResult{probe * 1000, microseconds / 1000, microseconds};
                }
                hops[static_cast<std::size_t>(hop)]->refreshCycle().countRecorded(results);
            }
        }
        results = {};
        results.shrink_to_fit();
        malloc_trim(0);
        state.counters["memory_MB"] = static_cast<double>(heapInUse() - before) / (1 << 20);
        state.counters["per_hop_MB"] = static_cast<double>(heapInUse() - before) / (1 << 20) / Hops;
        // Where a hop's memory goes.
        state.counters["history_MB"] =
            static_cast<double>(hops.front()->bucketHistory().memoryBytes()) / (1 << 20);
        const TargetRun& first = *hops.front();
        state.counters["capacity"] = first.capacity();
        state.counters["series_MB"] = static_cast<double>(first.series().memoryBytes()) / (1 << 20);
        state.counters["results_MB"] = static_cast<double>(sizeof(PingResult)) * first.capacity() / (1 << 20);
        // The hand-off's two buffers, a tenth of the series' capacity each.
        state.counters["handoff_MB"] =
            2.0 * static_cast<double>(sizeof(PingResult)) *
            (std::int64_t{ResultHandOff::Capacity} * first.capacity() / SampleSeries::Capacity) / (1 << 20);
        benchmark::DoNotOptimize(hops);
    }
}
BENCHMARK(BM_EightHopsThirtyDaysAtOneSecond)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
