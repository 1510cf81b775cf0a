#pragma once

#include "chart/SeriesView.h"

#include <array>

// The chart series: fixed arrays held inside their owner, never allocated on the tick's path.
// Samples are in send order, so sampleTimes is non-decreasing and the newest is sampleCount - 1.
struct SampleSeries {
    static constexpr int Capacity = 50000;
    static constexpr double NoValue = SeriesView::NoValue;

    std::array<double, Capacity> sampleTimes{};
    std::array<double, Capacity> sampleValues{};
    int sampleCount = 0;

    SeriesView view() const { return {sampleTimes.data(), sampleValues.data(), sampleCount}; }
};
