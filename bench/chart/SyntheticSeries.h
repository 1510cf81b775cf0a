#pragma once

#include "measure/SampleSeries.h"

#include <cmath>
#include <memory>

// A plausible run for drawing: replies around 20 ms with jitter, slow waves and the odd spike,
// and timeouts where the caller asks for them. Deterministic, so runs compare.
inline std::unique_ptr<SampleSeries> syntheticSeries(int count, double intervalSeconds,
                                                     int timeoutEvery = 0) {
    auto series = std::make_unique<SampleSeries>();
    unsigned state = 12345;
    auto noise = [&state] {
        state = state * 1103515245u + 12345u;
        return double((state >> 16) & 0x7FFF) / 32767.0;
    };
    for (int i = 0; i < count && i < SampleSeries::Capacity; ++i) {
        const double time = std::round(i * intervalSeconds * 1000.0) / 1000.0;
        double rtt = 18.0 + 4.0 * std::sin(time / 9.0) + 6.0 * noise() * noise();
        if (noise() > 0.985) {
            rtt += 25.0 + 40.0 * noise();
        }
        series->sampleTimes[std::size_t(i)] = time;
        series->sampleValues[std::size_t(i)] = timeoutEvery > 0 && i % timeoutEvery == timeoutEvery / 2
                                                   ? SampleSeries::NoValue
                                                   : std::round(rtt);
        series->sampleCount = i + 1;
    }
    return series;
}
