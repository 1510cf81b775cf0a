#pragma once

#include <string>

class RoundTripStatistics;

// The run's statistics as plain text, one "Name: value" line each, for the statistics fields'
// tooltips and the clipboard. Times are milliseconds with three decimals (the microseconds);
// figures that need more replies than there are read "-".
std::string statisticsReport(const RoundTripStatistics& statistics);

// Microseconds as milliseconds with three decimals and the unit, "12.345 ms", rounded to the
// microsecond; "-" for a negative value. Independent of the locale.
std::string formatMicroseconds(double microseconds);
