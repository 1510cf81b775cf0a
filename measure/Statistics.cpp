/*
 * Keeps the whole-millisecond totals and turns them, or the microsecond figures in roundTrips,
 * into label texts. Counting a batch and writing labels are separate steps: labelRefresh compares
 * the extremes with marks taken before the batch and returns only the labels to write. The reply
 * count is sentCount - timeoutCount, so both must be up to date before any text is made.
 */
#include "measure/Statistics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <utility>

namespace {

// Declared apart from its definition because GCC takes no attribute after the parameter list of a
// definition. The attribute has the compiler check the arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// The application object takes the user's locale for the whole process, so a plain printf would
// write "12,5" in many of them; the labels always use a full stop.
std::string format(const char* pattern, ...) {
    // Made once and kept for the life of the process. If it cannot be made, the text is formatted
    // in the locale already in force.
    static const locale_t plainNumbers = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    // uselocale changes the calling thread only, so other threads keep their number format; the
    // previous locale must be put back before returning.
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
    // vsnprintf returns the length the full text would have had, so a longer text is cut to the 63
    // characters the buffer holds.
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

} // namespace

void Statistics::ResetStatistics() {
    roundTrips.clear();
    sentCount = 0;
    timeoutCount = 0;
    rttSum = 0;
    rttMin = NoMinimum;
    rttMax = NoMaximum;
}

// Every negative code counts as a timeout here, failures included, and resolution results are not
// filtered out, so the caller must not pass them. Neither sentCount nor roundTrips is updated
// here.
void Statistics::countCodes(std::span<const PingResult> results) {
    // The totals stay in registers for the whole batch.
    std::int64_t timeouts = timeoutCount;
    std::int64_t sum = rttSum;
    std::int32_t minimum = rttMin;
    std::int32_t maximum = rttMax;
    for (const PingResult& result : results) {
        const std::int32_t code = result.code;
        if (code < 0) {
            ++timeouts;
            continue;
        }
        minimum = std::min(minimum, code);
        maximum = std::max(maximum, code);
        sum += code;
    }
    timeoutCount = timeouts;
    rttSum = sum;
    rttMin = minimum;
    rttMax = maximum;
}

std::int32_t Statistics::minimumMark(RoundTripDisplay display) const {
    // The mark is in microseconds for fractions and in milliseconds otherwise, so marks can be
    // compared only when taken with the same display.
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
    texts.push_back({StatisticsLabel::Sent, format(" %lld", static_cast<long long>(sentCount))});
    // With 3 of 40 lost this reads 3 (7.50%).
    texts.push_back({StatisticsLabel::Timeout,
                     format(" %lld (%.2f%%)", static_cast<long long>(timeoutCount),
                            static_cast<double>(timeoutCount) * 100.0 / static_cast<double>(sentCount))});
    // Without a reply there are no extremes to show, and the average would divide by zero.
    if (sentCount == timeoutCount) {
        return texts;
    }
    // Only the labels written are formatted: a tick at the shortest interval spends most of its
    // time here.
    if (minimumMark(display) != minimumBefore) {
        texts.push_back({StatisticsLabel::Min, roundTripText(StatisticsLabel::Min, display)});
    }
    if (maximumMark(display) != maximumBefore) {
        texts.push_back({StatisticsLabel::Max, roundTripText(StatisticsLabel::Max, display)});
    }
    // The average can move with any reply, so it is written even when both extremes stand still.
    texts.push_back({StatisticsLabel::Average, roundTripText(StatisticsLabel::Average, display)});
    return texts;
}

// Gives all three texts whether or not they changed, unlike labelRefresh.
std::vector<StatisticsLabelText> Statistics::roundTripLabels(RoundTripDisplay display) const {
    if (sentCount == timeoutCount) {
        return {};
    }
    return {{StatisticsLabel::Min, roundTripText(StatisticsLabel::Min, display)},
            {StatisticsLabel::Max, roundTripText(StatisticsLabel::Max, display)},
            {StatisticsLabel::Average, roundTripText(StatisticsLabel::Average, display)}};
}

std::string Statistics::roundTripText(StatisticsLabel label, RoundTripDisplay display) const {
    // Without a microsecond reply the whole-millisecond totals are used, even when fractions are
    // asked for.
    if (display == RoundTripDisplay::Fractions && roundTrips.replies() > 0) {
        switch (label) {
        case StatisticsLabel::Min:
            return formatAverage(roundTrips.minimum() / 1000.0);
        case StatisticsLabel::Max:
            return formatAverage(roundTrips.maximum() / 1000.0);
        default:
            return formatAverage(roundTrips.average() / 1000.0);
        }
    }
    switch (label) {
    case StatisticsLabel::Min:
        return format(" %d", rttMin);
    case StatisticsLabel::Max:
        return format(" %d", rttMax);
    default:
        return formatAverage(static_cast<double>(rttSum) / static_cast<double>(sentCount - timeoutCount));
    }
}

std::string formatAverage(double average) {
    // Larger values get fewer decimals: 9.94 reads 9.94, 9.96 reads 10.0 and 42.35 shows one
    // decimal.
    if (average < 9.95) {
        return format(" %.2f", average);
    }
    if (average < 99.5) {
        return format(" %.1f", average);
    }
    // Whole milliseconds, cut rather than rounded: 99.7 reads 99, not 100.
    return format(" %lld", static_cast<long long>(average));
}
