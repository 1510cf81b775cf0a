/*
 * Turns a number into label text as a format string directs. formatValue strips the "{value|...}"
 * wrapper and chooses by what is left: formatTime for a time pattern, formatNumber for the rest.
 * formatTime splits the value once with splitTimeOfDay, then walks the pattern from left to right,
 * asking civilFromDays for the date pieces. Values that are not finite give an empty text on both
 * paths.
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
    long long days = 0;           // whole days since 0, negative before it
};

struct CivilDate {
    long long year = 1970;
    long long month = 1;
    long long day = 1;
};

// The Gregorian date of a count of days since 1970-01-01, by eras of 400 years (146097 days), each
// counted from 1 March so that the leap day falls at the end of its year.
CivilDate civilFromDays(long long days) {
    const long long shifted = days + 719468;
    // Integer division cuts towards zero, so a negative count is first lowered to make this a
    // floor: -1 falls in era -1 as its day 146096.
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long long dayOfEra = shifted - era * 146097;
    // Taking out the leap days passed so far leaves years of 365 days, which gives a year from 0
    // to 399.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March on, each five months have 153 days (31, 30, 31, 30, 31), so this finds the month
    // without a table. Day 306 gives 10, which is January.
    const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const long long month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

TimeOfDay splitTimeOfDay(double seconds) {
    double whole = std::floor(seconds);
    long long tenThousandths = std::llround((seconds - whole) * 10000.0);
    // Rounding can fill up the second: 59.99996 gives 10000 and must carry, so that it reads 01:00
    // and not 00:59 with a five-digit fraction.
    if (tenThousandths >= 10000) {
        tenThousandths -= 10000;
        whole += 1.0;
    }
    // fmod keeps the sign of its first argument. For -1 the correction gives 86399, so the time
    // reads 23:59:59, and the floor below puts it on day -1 to match.
    double inDay = std::fmod(whole, SecondsPerDay);
    if (inDay < 0) {
        inDay += SecondsPerDay;
    }
    const auto total = static_cast<long long>(inDay);
    const auto hours = whole >= 0 ? static_cast<long long>(whole) / 3600 : 0;
    const auto days = static_cast<long long>(std::floor(whole / SecondsPerDay));
    return {hours, total / 3600, (total / 60) % 60, total % 60, tenThousandths, days};
}

std::string twoDigits(long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", value);
    return text;
}

// Pieces are tried at each position and consumed whole. A character that starts none of them, such
// as a single h or m, is copied as it stands.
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
        } else if (rest.starts_with("yyyy")) {
            char year[24];
            std::snprintf(year, sizeof year, "%04lld", civilFromDays(time.days).year);
            text += year;
            at += 4;
        } else if (rest.starts_with("mm")) {
            text += twoDigits(civilFromDays(time.days).month);
            at += 2;
        } else if (rest.starts_with("dd")) {
            text += twoDigits(civilFromDays(time.days).day);
            at += 2;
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
            // The whole run of f is taken at once: the first four come from the rounded fraction
            // and further ones are zeros, so 0.25 with fffff gives 25000.
            std::size_t digits = 0;
            while (at + digits < pattern.size() && pattern[at + digits] == 'f') {
                ++digits;
            }
            char fraction[24];
            std::snprintf(fraction, sizeof fraction, "%04lld", time.tenThousandths);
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

// One of these pieces is needed for a time. A pattern of only "[h:]" or f does not count as one,
// and formatValue then prints a plain number.
bool isTimePattern(std::string_view pattern) {
    for (const std::string_view piece : {"nn", "ss", "hh", "yyyy", "mm", "dd"}) {
        if (pattern.find(piece) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}
} // namespace

std::string formatNumber(double value, int significantDigits) {
    if (!std::isfinite(value)) {
        return {};
    }
    char text[64];
    // Whole numbers ignore significantDigits: 12345 stays 12345 even at 4. This branch also keeps
    // zero away from log10 below and turns negative zero into 0.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value == 0.0 ? 0.0 : value);
        return text;
    }
    const int digits = std::max(1, significantDigits);
    // The magnitude is the power of ten of the first digit. For 20.456 at 4 digits it is 1, which
    // leaves 2 decimals and gives 20.46; for 0.01234 it is -2, which leaves 5.
    const int magnitude = int(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::clamp(digits - 1 - magnitude, 0, 15);
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    // Zeros are stripped only behind a point: 119.6 at 2 digits prints as 120, which must not
    // shrink to 12.
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0') {
            result.pop_back();
        }
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    // A tiny negative value can round to nothing but zeros and would otherwise keep its sign.
    return result == "-0" ? "0" : result;
}

std::string formatValue(double value, std::string_view format) {
    std::string_view pattern = format;
    if (pattern.starts_with("{value") && pattern.ends_with("}")) {
        // Drops the 6 characters of "{value" and the closing brace: "{value|P4}" leaves "|P4",
        // then "P4". "{value}" leaves nothing and prints the plain number.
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
        // atoi needs terminated text, which a string_view does not promise, hence the copy.
        return formatNumber(value, std::atoi(std::string(pattern.substr(1)).c_str()));
    }
    if (isTimePattern(pattern)) {
        return formatTime(value, pattern);
    }
    return formatNumber(value, 15);
}
