/*
 * Turns a number into label text, either as a plain decimal or as a time of day. formatValue
 * strips an optional "{value|...}" wrapper, then lets the remaining pattern pick the route:
 * formatNumber for empty, P and unrecognised patterns, formatTime for patterns with a time field.
 * formatTime splits the seconds once and then walks the pattern from left to right, so all fields
 * come from the same rounded value. NaN and infinities give an empty text on both routes.
 */
#include "chart/core/LabelFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr double SecondsPerDay = 86400.0;
constexpr std::string_view HoursWhenAny = "[h:]";

struct TimeOfDay {
    long long hours = 0; // whole hours since 0, not wrapped at a day
    long long hour = 0;
    long long minute = 0;
    long long second = 0;
    long long tenThousandths = 0; // fraction of the second, rounded to four decimals
};

TimeOfDay splitTimeOfDay(double seconds) {
    double whole = std::floor(seconds);
    // Rounding comes before the split into fields so that a carry reaches them all: 59.99996 gives
    // 10000 here, becomes 60 whole seconds and reads 01:00, not 00:59 or 00:60.
    long long tenThousandths = std::llround((seconds - whole) * 10000.0);
    if (tenThousandths >= 10000) {
        tenThousandths -= 10000;
        whole += 1.0;
    }
    double inDay = std::fmod(whole, SecondsPerDay);
    // fmod keeps the sign of its first operand, so -1 becomes 86399, which reads 23:59:59.
    if (inDay < 0) {
        inDay += SecondsPerDay;
    }
    const auto total = static_cast<long long>(inDay);
    const auto hours = whole >= 0 ? static_cast<long long>(whole) / 3600 : 0;
    return {hours, total / 3600, (total / 60) % 60, total % 60, tenThousandths};
}

std::string twoDigits(long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", value);
    return text;
}

std::string formatTime(double seconds, std::string_view pattern) {
    if (!std::isfinite(seconds)) {
        return {};
    }
    const TimeOfDay time = splitTimeOfDay(seconds);
    std::string text;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::string_view rest = pattern.substr(at);
        if (rest.starts_with(HoursWhenAny)) {
            if (time.hours > 0) {
                text += std::to_string(time.hours) + ':';
            }
            at += HoursWhenAny.size();
        } else if (rest.starts_with("hh")) {
            text += twoDigits(time.hour);
            at += 2;
        } else if (rest.starts_with("nn")) {
            text += twoDigits(time.minute);
            at += 2;
        } else if (rest.starts_with("ss")) {
            text += twoDigits(time.second);
            at += 2;
        } else if (rest.front() == 'f') {
            std::size_t digits = 0;
            while (at + digits < pattern.size() && pattern[at + digits] == 'f') {
                ++digits;
            }
            char fraction[24];
            std::snprintf(fraction, sizeof fraction, "%04lld", time.tenThousandths);
            // At most the four stored decimals are copied, and further f's become zeros: for
            // 0.1299, "ff" gives 12 and "ffffff" gives 129900.
            text.append(fraction, std::min<std::size_t>(digits, 4));
            text.append(digits > 4 ? digits - 4 : 0, '0');
            at += digits;
        } else {
            text += rest.front();
            ++at;
        }
    }
    return text;
}

// "[h:]" or f alone does not make a time pattern; formatValue then prints a plain number.
bool isTimePattern(std::string_view pattern) {
    return pattern.find("nn") != std::string_view::npos || pattern.find("ss") != std::string_view::npos ||
           pattern.find("hh") != std::string_view::npos;
}
} // namespace

std::string formatNumber(double value, int significantDigits) {
    if (!std::isfinite(value)) {
        return {};
    }
    char text[64];
    // Zero always ends here, which keeps it away from log10 below; the conditional also turns -0.0
    // into 0.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value == 0.0 ? 0.0 : value);
        return text;
    }
    const int digits = std::max(1, significantDigits);
    const int magnitude = int(std::floor(std::log10(std::fabs(value))));
    // For 0.01234 and 3 digits the magnitude is -2, so 4 decimals give 0.0123.
    const int decimals = std::clamp(digits - 1 - magnitude, 0, 15);
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    // Without a point the zeros are significant: 99.6 at 2 digits prints as 100 and must stay so.
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0') {
            result.pop_back();
        }
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    // A tiny negative such as -1e-17 rounds to zeros at 15 decimals and is trimmed to "-0".
    return result == "-0" ? "0" : result;
}

std::string formatMinutesSeconds(double seconds) {
    return formatTime(seconds, "nn:ss");
}

std::string formatMinutesSecondsHundredths(double seconds) {
    return formatTime(seconds, "nn:ss.ff");
}

std::string formatValue(double value, std::string_view format) {
    std::string_view pattern = format;
    if (pattern.starts_with("{value") && pattern.ends_with("}")) {
        // Drops the 6 characters of "{value" and the closing brace, so "{value}" leaves an empty
        // pattern.
        pattern = pattern.substr(6, pattern.size() - 7);
        if (pattern.starts_with("|")) {
            pattern.remove_prefix(1);
        }
    }
    if (pattern.empty()) {
        return formatNumber(value, 15);
    }
    if (pattern.front() == 'P' && pattern.size() > 1 &&
        std::isdigit(static_cast<unsigned char>(pattern[1]))) {
        // atoi needs a terminated string, which a view does not guarantee, hence the copy.
        return formatNumber(value, std::atoi(std::string(pattern.substr(1)).c_str()));
    }
    if (isTimePattern(pattern)) {
        return formatTime(value, pattern);
    }
    return formatNumber(value, 15);
}
