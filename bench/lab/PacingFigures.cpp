/*
 * Measures how far send times stray from an evenly spaced grid and reduces that to percentiles, a
 * maximum and a drift, with a separate median for other values. gridDeviation first builds the
 * signed distances, fits the trend on them, and only then sorts their absolute values, because
 * percentile relies on sorted input.
 */
#include "bench/lab/PacingFigures.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest rank on sorted values.
double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) {
        return 0;
    }
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    // Ranks count from 1: for 300 values and 0.50 the rank is 150, index 149. The clamp keeps a
    // fraction of 0 from reaching below the first element.
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

GridDeviation gridDeviation(const std::vector<std::int64_t>& sendTimes, double intervalMs) {
    GridDeviation result;
    // With a single time the variance below would be 0 and the drift 0/0.
    if (sendTimes.size() < 2) {
        return result;
    }
    std::vector<double> signedDeviation;
    for (std::size_t index = 0; index < sendTimes.size(); ++index) {
        // Subtract as integers first: present-day realtime nanoseconds exceed what a double holds
        // exactly.
        const double sinceFirst = static_cast<double>(sendTimes[index] - sendTimes.front()) / 1e6;
        signedDeviation.push_back(sinceFirst - intervalMs * static_cast<double>(index));
    }
    const double count = static_cast<double>(signedDeviation.size());
    double meanIndex = 0;
    double meanDeviation = 0;
    for (std::size_t index = 0; index < signedDeviation.size(); ++index) {
        meanIndex += static_cast<double>(index) / count;
        meanDeviation += signedDeviation[index] / count;
    }
    double covariance = 0;
    double variance = 0;
    for (std::size_t index = 0; index < signedDeviation.size(); ++index) {
        const double offset = static_cast<double>(index) - meanIndex;
        covariance += offset * (signedDeviation[index] - meanDeviation);
        variance += offset * offset;
    }
    // Slope per request times the steps in the run: 0.01 ms over 1000 requests gives 9.99 ms.
    result.drift = covariance / variance * (count - 1);
    std::vector<double> absolute;
    for (const double deviation : signedDeviation) {
        absolute.push_back(std::abs(deviation));
    }
    std::sort(absolute.begin(), absolute.end());
    result.p50 = percentile(absolute, 0.50);
    result.p99 = percentile(absolute, 0.99);
    result.maximum = absolute.back();
    return result;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
