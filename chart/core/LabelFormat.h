#pragma once

#include <string>
#include <string_view>

// Label texts of the chart. A format is either a bare pattern or "{value|pattern}":
//   - a time pattern of hh, nn, ss and f..f: the value is read as seconds from midnight, its
//     fraction first rounded to four decimals; hh is the hour of the day, nn the minute within
//     the hour, ss the second, each two digits; each f is one further decimal of the rounded
//     fraction, cut off, not rounded. "[h:]" gives the whole hours since 0 and a colon, without
//     leading zeros and not wrapped at a day, but only from one hour on: with "[h:]nn:ss" a run
//     time reads 59:59, then 1:00:00, and 25:00:00 a day later. yyyy, mm and dd are the year,
//     month and day of the value read as seconds since 1970-01-01 00:00 (the proleptic Gregorian
//     calendar, without leap seconds), four and two digits. Other characters are copied.
//   - Pn: the number with at most n significant digits, without exponent or thousands separator;
//     whole numbers always print in full.
//   - empty: the number as a plain decimal, whole numbers without a point.
std::string formatValue(double value, std::string_view format);

// Number with at most the given significant digits, trailing zeros removed.
std::string formatNumber(double value, int significantDigits);
