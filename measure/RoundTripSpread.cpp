#include "measure/RoundTripSpread.h"

#include <algorithm>
#include <cmath>

void RoundTripSpread::merge(const RoundTripSpread& other) {
    other.forEachBin([this](int bin, std::uint64_t count) { addToBin(bin, count); });
}

void RoundTripSpread::clear() {
    forEachBin([this](int bin, std::uint64_t) { counts_[static_cast<std::size_t>(bin)] = 0; });
    used_.fill(0);
    total_ = 0;
}

std::uint64_t RoundTripSpread::rankOf(double percent, std::uint64_t total) {
    // The ceiling of percent / 100 * total, without the library's rounding call: this runs five
    // times for every bucket a chart shows.
    const double wanted = std::clamp(percent, 0.0, 100.0) / 100.0 * static_cast<double>(total);
    auto rank = static_cast<std::uint64_t>(wanted);
    rank += static_cast<double>(rank) < wanted;
    return std::max<std::uint64_t>(1, rank);
}

double RoundTripSpread::percentile(double percent) const {
    return percentiles(std::array<double, 1>{percent})[0];
}
