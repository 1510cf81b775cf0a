#pragma once

#include "chart/core/SeriesView.h"

#include <algorithm>
#include <array>

// The chart series: fixed arrays held inside their owner, never allocated on the tick's path.
// Samples are in send order, so sampleTimes is non-decreasing and the newest is sampleCount - 1.
struct SampleSeries {
    static constexpr int Capacity = 50000;
    static constexpr double NoValue = SeriesView::NoValue;
    // Compaction keeps this many of the newest samples at most, so at normal rates it runs once per
    // about 2500 appended samples instead of shifting the arrays on every tick.
    static constexpr int CompactedCount = 47499;

    std::array<double, Capacity> sampleTimes{};
    // Whole milliseconds, as the result codes give them.
    std::array<double, Capacity> sampleValues{};
    // The same round trips in fractions of a millisecond, from the microseconds.
    std::array<double, Capacity> sampleFineValues{};
    int sampleCount = 0;

    SeriesView view() const { return {sampleTimes.data(), sampleValues.data(), sampleCount}; }
    SeriesView fineView() const { return {sampleTimes.data(), sampleFineValues.data(), sampleCount}; }

    // Makes sure `incoming` more samples fit. When they would not, only the newest
    // min(CompactedCount, Capacity - incoming) samples are kept, moved down to index 0.
    void MakeRoom(int incoming) {
        if (sampleCount + incoming < Capacity) {
            return;
        }
        const int kept = std::clamp(std::min(CompactedCount, Capacity - incoming), 0, sampleCount);
        const int first = sampleCount - kept;
        // The source index is never below the destination, so a forward copy is safe.
        std::copy(sampleTimes.begin() + first, sampleTimes.begin() + sampleCount, sampleTimes.begin());
        std::copy(sampleValues.begin() + first, sampleValues.begin() + sampleCount, sampleValues.begin());
        std::copy(sampleFineValues.begin() + first, sampleFineValues.begin() + sampleCount,
                  sampleFineValues.begin());
        sampleCount = kept;
    }

    // Appends one sample; a full series drops it (MakeRoom beforehand keeps that from happening).
    void Append(double time, double value, double fineValue) {
        if (sampleCount >= Capacity) {
            return;
        }
        sampleTimes[sampleCount] = time;
        sampleValues[sampleCount] = value;
        sampleFineValues[sampleCount] = fineValue;
        ++sampleCount;
    }
};
