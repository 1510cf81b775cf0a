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

std::uint64_t RoundTripSpread::rankOf(double percent) const {
    const double wanted = std::ceil(std::clamp(percent, 0.0, 100.0) / 100.0 * static_cast<double>(total_));
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(wanted));
}

double RoundTripSpread::percentile(double percent) const {
    return percentiles(std::array<double, 1>{percent})[0];
}
