#pragma once

#include "chart/core/SeriesView.h"
#include "engine/PingResult.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

// The chart series: fixed arrays held inside their owner, never allocated on the tick's path, and
// left unwritten beyond sampleCount, so that a series keeps resident only what it has held.
// Samples are in send order, so sampleTimes is non-decreasing and the newest is sampleCount - 1.
struct SampleSeries {
    static constexpr int Capacity = 50000;
    static constexpr double NoValue = SeriesView::NoValue;
    static constexpr std::int32_t NoMicroseconds = -1;
    // Compaction keeps this many of the newest samples at most, so at normal rates it runs once per
    // about 2500 appended samples instead of shifting the arrays on every tick.
    static constexpr int CompactedCount = 47499;

    std::array<double, Capacity> sampleTimes;
    // Whole milliseconds, as the result codes give them.
    std::array<double, Capacity> sampleValues;
    // The same round trips in microseconds; NoMicroseconds where sampleValues has none.
    std::array<std::int32_t, Capacity> sampleMicroseconds;
    // The microseconds in fractions of a millisecond, as the chart plots them: filled only while
    // fine values are kept (see keepFineValues), so that the ordinary display pays nothing for them.
    std::array<double, Capacity> sampleFineValues;
    int sampleCount = 0;

    SeriesView view() const { return {sampleTimes.data(), sampleValues.data(), sampleCount}; }
    // Valid while fine values are kept.
    SeriesView fineView() const { return {sampleTimes.data(), sampleFineValues.data(), sampleCount}; }

    static double fineValue(std::int32_t microseconds) {
        return microseconds >= 0 ? microseconds * 0.001 : NoValue;
    }

    // Starting to keep them fills the fine values of every sample held from its microseconds.
    void keepFineValues(bool keep) {
        if (keep && !fineValuesKept_) {
            std::transform(sampleMicroseconds.begin(), sampleMicroseconds.begin() + sampleCount,
                           sampleFineValues.begin(), fineValue);
        }
        fineValuesKept_ = keep;
    }

    // Makes sure `incoming` more samples fit. When they would not, only the newest
    // min(CompactedCount, Capacity - incoming) samples are kept, moved down to index 0.
    void makeRoom(int incoming) {
        if (sampleCount + incoming < Capacity) {
            return;
        }
        const int kept = std::clamp(std::min(CompactedCount, Capacity - incoming), 0, sampleCount);
        const int first = sampleCount - kept;
        // The source index is never below the destination, so a forward copy is safe.
        std::copy(sampleTimes.begin() + first, sampleTimes.begin() + sampleCount, sampleTimes.begin());
        std::copy(sampleValues.begin() + first, sampleValues.begin() + sampleCount, sampleValues.begin());
        std::copy(sampleMicroseconds.begin() + first, sampleMicroseconds.begin() + sampleCount,
                  sampleMicroseconds.begin());
        if (fineValuesKept_) {
            std::copy(sampleFineValues.begin() + first, sampleFineValues.begin() + sampleCount,
                      sampleFineValues.begin());
        }
        sampleCount = kept;
    }

    // Appends a sample for each result (none of them a resolution result), in order: its send
    // time in seconds, and its round trip for a reply, else no value.
    void append(std::span<const PingResult> results) {
        // A full series drops what does not fit (makeRoom beforehand keeps that from happening).
        const auto count = static_cast<int>(std::min<std::size_t>(
            results.size(), static_cast<std::size_t>(std::max(Capacity - sampleCount, 0))));
        // One tight loop per array: no call and no branch on the series' state for each result.
        // Two at a time, which the compiler turns into one packed division: the division is the
        // dearest step of a tick.
        int pair = 0;
        for (; pair + 1 < count; pair += 2) {
            const double first = results[pair].sendTime;
            const double second = results[pair + 1].sendTime;
            sampleTimes[sampleCount + pair] = first / 1000.0;
            sampleTimes[sampleCount + pair + 1] = second / 1000.0;
        }
        if (pair < count) {
            sampleTimes[sampleCount + pair] = results[pair].sendTime / 1000.0;
        }
        for (int i = 0; i < count; ++i) {
            const std::int32_t code = results[i].code;
            sampleValues[sampleCount + i] = code >= 0 ? static_cast<double>(code) : NoValue;
        }
        std::int32_t* const microseconds = sampleMicroseconds.data() + sampleCount;
        for (int i = 0; i < count; ++i) {
            const PingResult& result = results[i];
            microseconds[i] =
                result.code >= 0 && result.rttMicroseconds >= 0 ? result.rttMicroseconds : NoMicroseconds;
        }
        if (fineValuesKept_) {
            std::transform(microseconds, microseconds + count, sampleFineValues.begin() + sampleCount,
                           fineValue);
        }
        sampleCount += count;
    }

private:
    bool fineValuesKept_ = false;
};
