#pragma once

#include <cstdint>
#include <vector>

// How far a sender's requests land from its ideal grid, from their kernel send times.
struct GridDeviation {
    // Absolute distance from the grid anchored at the first request, milliseconds.
    double p50 = 0;
    double p99 = 0;
    double maximum = 0;
    // The least-squares trend of the signed distance, carried over the whole run: how far the
    // sender has walked off its grid by its last request, milliseconds.
    double drift = 0;
};

// sendTimes in nanoseconds, in send order; intervalMs the grid the sender was asked for.
GridDeviation gridDeviation(const std::vector<std::int64_t>& sendTimes, double intervalMs);

// The median, 0 for no values.
double median(std::vector<double> values);
