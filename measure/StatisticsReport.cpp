/*
 * Turns run statistics into one string of text lines. Times and loss become rounded integers
 * before they become digits, so no floating-point formatting takes part. statisticsReport reads
 * the figures from the object it is given, formats the times with formatMicroseconds and joins
 * each name and value through addLine.
 */
#include "measure/StatisticsReport.h"

#include "measure/RoundTripStatistics.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

// Expects a value of zero or more, since the zeros go in front of everything; longer numbers stay
// whole.
std::string padded(std::int64_t value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

void addLine(std::string& text, std::string_view name, const std::string& value) {
    text.append(name).append(": ").append(value).push_back('\n');
}

} // namespace

std::string formatMicroseconds(double microseconds) {
    // Written as a negated >= so that NaN, for which a test with < 0 would be false, also gives
    // "-".
    if (!(microseconds >= 0)) {
        return "-";
    }
    // Integer digits keep the text free of the process locale's decimal separator.
    const auto whole = static_cast<std::int64_t>(std::llround(microseconds));
    return std::to_string(whole / 1000) + "." + padded(whole % 1000, 3) + " ms";
}

std::string statisticsReport(const RoundTripStatistics& statistics) {
    const RecentLoss& recent = statistics.recentLoss();
    // Adding half the divisor rounds to the nearest hundredth of a percent: 2 lost of 3 give
    // (20000 + 1) / 3 = 6667, shown as 66.67%.
    const std::int64_t lossHundredths =
        recent.sent() > 0 ? (recent.lost() * 10000 + recent.sent() / 2) / recent.sent() : 0;
    std::string text;
    addLine(text, "Replies", std::to_string(statistics.replies()));
    addLine(text, "Timed out", std::to_string(statistics.timedOut()));
    addLine(text, "Failed", std::to_string(statistics.failed()));
    addLine(text, "Loss, last 60 s",
            std::to_string(lossHundredths / 100) + "." + padded(lossHundredths % 100, 2) + "% (" +
                std::to_string(recent.lost()) + " of " + std::to_string(recent.sent()) + ")");
    addLine(text, "Min", formatMicroseconds(statistics.minimum()));
    addLine(text, "Avg", formatMicroseconds(statistics.average()));
    addLine(text, "Max", formatMicroseconds(statistics.maximum()));
    addLine(text, "Std dev", formatMicroseconds(statistics.standardDeviation()));
    addLine(text, "Jitter", formatMicroseconds(statistics.jitter()));
    addLine(text, "p50", formatMicroseconds(statistics.percentile(50)));
    addLine(text, "p95", formatMicroseconds(statistics.percentile(95)));
    addLine(text, "p99", formatMicroseconds(statistics.percentile(99)));
    // Drops the line break that addLine put after the last line.
    text.pop_back();
    return text;
}
