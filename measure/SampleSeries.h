#pragma once

#include "chart/core/SeriesView.h"
#include "engine/PingResult.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// One array of a series: allocated whole and left unwritten, so that its pages become resident
// only as samples are written into them.
template <typename T> class SampleArray {
public:
    explicit SampleArray(int size)
        : values_(std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(size))) {}

    T* data() { return values_.get(); }
    const T* data() const { return values_.get(); }
    T* begin() { return values_.get(); }
    const T* begin() const { return values_.get(); }
    T& operator[](std::size_t index) { return values_[index]; }
    const T& operator[](std::size_t index) const { return values_[index]; }

private:
    std::unique_ptr<T[]> values_;
};

// The chart series: arrays of a capacity fixed when the series is made (or laid out anew before a
// run, never on the tick's path), left unwritten beyond sampleCount, so that a series keeps
// resident only what it has held. Samples are in send order, so sampleTimes is non-decreasing and
// the newest is sampleCount - 1.
struct SampleSeries {
    // A host's capacity. A path's hop, probed far less often, holds fewer (see TargetRun).
    static constexpr int Capacity = 50000;
    static constexpr double NoValue = SeriesView::NoValue;
    static constexpr std::int32_t NoMicroseconds = -1;

    // Compaction keeps at most this many of the newest samples of a series of this capacity: a
    // twentieth fewer, so that at normal rates it runs once per that many appended samples instead
    // of shifting the arrays on every tick.
    static constexpr int compactedCountOf(int capacity) { return capacity - capacity / 20 - 1; }
    // A host's: 47499.
    static constexpr int CompactedCount = Capacity - Capacity / 20 - 1;

    explicit SampleSeries(int capacity = Capacity)
        : sampleTimes(capacity), sampleValues(capacity), sampleMicroseconds(capacity),
          sampleFineValues(capacity), capacity_(capacity) {}

    SampleArray<double> sampleTimes;
    // Whole milliseconds, as the result codes give them.
    SampleArray<double> sampleValues;
    // The same round trips in microseconds; NoMicroseconds where sampleValues has none.
    SampleArray<std::int32_t> sampleMicroseconds;
    // The microseconds in fractions of a millisecond, as the chart plots them: filled only while
    // fine values are kept (see keepFineValues), so that the ordinary display pays nothing for them.
    SampleArray<double> sampleFineValues;
    int sampleCount = 0;

    int capacity() const { return capacity_; }
    int compactedCount() const { return compactedCountOf(capacity_); }
    // What the arrays take once every sample is held.
    std::size_t memoryBytes() const {
        return static_cast<std::size_t>(capacity_) * (3 * sizeof(double) + sizeof(std::int32_t));
    }

    // Lays the series out for this many samples, empty; whether fine values are kept stays. Only
    // between runs: it allocates when the capacity changes.
    void setCapacity(int capacity) {
        sampleCount = 0;
        if (capacity == capacity_) {
            return;
        }
        sampleTimes = SampleArray<double>(capacity);
        sampleValues = SampleArray<double>(capacity);
        sampleMicroseconds = SampleArray<std::int32_t>(capacity);
        sampleFineValues = SampleArray<double>(capacity);
        capacity_ = capacity;
    }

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
    // min(compactedCount(), capacity() - incoming) samples are kept, moved down to index 0.
    void makeRoom(int incoming) {
        if (sampleCount + incoming < capacity_) {
            return;
        }
        const int kept = std::clamp(std::min(compactedCount(), capacity_ - incoming), 0, sampleCount);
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
            results.size(), static_cast<std::size_t>(std::max(capacity_ - sampleCount, 0))));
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
    int capacity_;
    bool fineValuesKept_ = false;
};

static_assert(SampleSeries::compactedCountOf(SampleSeries::Capacity) == SampleSeries::CompactedCount);
