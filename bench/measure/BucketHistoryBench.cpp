// The run's history over thirty days at the shortest interval: the memory it takes and the cost of
// each sample added, and the chart's look at the whole run from it.
#include "measure/BucketHistory.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

constexpr std::int64_t ThirtyDaysAtTenMilliseconds = std::int64_t{30} * 24 * 3600 * 100;

// Round trips of 10 to 29 ms with one request in 50 lost, as a plain deterministic pattern.
double roundTripOf(std::int64_t index) {
    return index % 50 == 49 ? __builtin_nan("") : 10.0 + static_cast<double>(index % 20);
}

BucketHistory& thirtyDays() {
    static BucketHistory history = [] {
        BucketHistory filled;
        for (std::int64_t index = 0; index < ThirtyDaysAtTenMilliseconds; ++index) {
            filled.add(static_cast<double>(index) * 0.01, roundTripOf(index));
        }
        return filled;
    }();
    return history;
}

void BM_ThirtyDaysAtTenMilliseconds(benchmark::State& state) {
    for (auto _ : state) {
        BucketHistory history;
        for (std::int64_t index = 0; index < ThirtyDaysAtTenMilliseconds; ++index) {
            history.add(static_cast<double>(index) * 0.01, roundTripOf(index));
        }
        benchmark::DoNotOptimize(history);
        state.counters["memory_MB"] = static_cast<double>(history.memoryBytes()) / (1 << 20);
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(ThirtyDaysAtTenMilliseconds),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThirtyDaysAtTenMilliseconds)->Iterations(1)->Unit(benchmark::kSecond);

// The chart's view of the whole run, and of one hour a week back, over 1920 columns.
void BM_ViewOverThirtyDays(benchmark::State& state) {
    const BucketHistory& history = thirtyDays();
    const double end = static_cast<double>(ThirtyDaysAtTenMilliseconds) * 0.01;
    const double span = state.range(0) == 0 ? end : 3600.0;
    const double from = state.range(0) == 0 ? 0.0 : end - 7 * 24 * 3600.0;
    std::int64_t buckets = 0;
    for (auto _ : state) {
        buckets = 0;
        history.forEachBucket(from, from + span, span / 1920,
                              [&](double, double, const HistoryBucket& bucket) {
                                  benchmark::DoNotOptimize(bucket.highest);
                                  ++buckets;
                              });
    }
    state.counters["buckets"] = static_cast<double>(buckets);
}
BENCHMARK(BM_ViewOverThirtyDays)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
