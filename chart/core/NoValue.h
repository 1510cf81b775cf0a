#pragma once

// The value that stands for "no value" throughout the chart kit and its series: a timeout in
// the round-trip series, a point a line breaks at, an axis without ticks. Chosen far beyond any
// real value so that it can travel in the same arrays of doubles.
inline constexpr double NoChartValue = 1.7e308;
