#include "measure/Statistics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <utility>

namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// The application object takes the user's locale for the whole process, so a plain printf would
// write "12,5" in many of them; the labels always use a full stop.
std::string format(const char* pattern, ...) {
    static const locale_t plainNumbers = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    const locale_t previous = plainNumbers != locale_t{} ? uselocale(plainNumbers) : locale_t{};
    char buffer[64];
    va_list arguments;
    va_start(arguments, pattern);
    const int length = std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    if (previous != locale_t{}) {
        uselocale(previous);
    }
    if (length < 0) {
        return {};
    }
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

} // namespace

void Statistics::ResetStatistics() {
    roundTrips.Clear();
    sentCount = 0;
    timeoutCount = 0;
    rttSum = 0;
    rttMin = NoMinimum;
    rttMax = NoMaximum;
}

void Statistics::CountCode(std::int32_t code) {
    if (code < 0) {
        ++timeoutCount;
        return;
    }
    rttMin = std::min(rttMin, code);
    rttMax = std::max(rttMax, code);
    rttSum += code;
}

std::int32_t Statistics::minimumMark(RoundTripDisplay display) const {
    return display == RoundTripDisplay::Fractions ? roundTrips.minimum() : rttMin;
}

std::int32_t Statistics::maximumMark(RoundTripDisplay display) const {
    return display == RoundTripDisplay::Fractions ? roundTrips.maximum() : rttMax;
}

std::vector<StatisticsLabelText> Statistics::labelRefresh(std::int32_t minimumBefore,
                                                          std::int32_t maximumBefore,
                                                          RoundTripDisplay display) const {
    std::vector<StatisticsLabelText> texts;
    if (sentCount <= 0) {
        return texts;
    }
    texts.reserve(5);
    texts.push_back({StatisticsLabel::Sent, format(" %d", sentCount)});
    texts.push_back(
        {StatisticsLabel::Timeout, format(" %d (%.2f%%)", timeoutCount, timeoutCount * 100.0 / sentCount)});
    if (sentCount == timeoutCount) {
        return texts;
    }
    std::vector<StatisticsLabelText> roundTrip = roundTripLabels(display);
    if (minimumMark(display) != minimumBefore) {
        texts.push_back(std::move(roundTrip[0]));
    }
    if (maximumMark(display) != maximumBefore) {
        texts.push_back(std::move(roundTrip[1]));
    }
    texts.push_back(std::move(roundTrip[2]));
    return texts;
}

std::vector<StatisticsLabelText> Statistics::roundTripLabels(RoundTripDisplay display) const {
    if (sentCount == timeoutCount) {
        return {};
    }
    if (display == RoundTripDisplay::Fractions && roundTrips.replies() > 0) {
        return {{StatisticsLabel::Min, formatAverage(roundTrips.minimum() / 1000.0)},
                {StatisticsLabel::Max, formatAverage(roundTrips.maximum() / 1000.0)},
                {StatisticsLabel::Average, formatAverage(roundTrips.average() / 1000.0)}};
    }
    const double average = static_cast<double>(rttSum) / (sentCount - timeoutCount);
    return {{StatisticsLabel::Min, format(" %d", rttMin)},
            {StatisticsLabel::Max, format(" %d", rttMax)},
            {StatisticsLabel::Average, formatAverage(average)}};
}

std::string formatAverage(double average) {
    if (average < 9.95) {
        return format(" %.2f", average);
    }
    if (average < 99.5) {
        return format(" %.1f", average);
    }
    // Whole milliseconds, cut rather than rounded: 99.7 reads 99, not 100.
    return format(" %lld", static_cast<long long>(average));
}
