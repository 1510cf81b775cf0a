#pragma once

#include "measure/SpanStatistics.h"

#include <QString>

class QWidget;

// The statistics of a stretch chosen on the chart (Shift and drag), in a box of their own beside
// the window, with a button that copies them as Copy Statistics copies the run's. Each selection
// replaces the box shown before.
namespace SpanStatisticsBox {
inline constexpr const char* ObjectName = "spanStatisticsBox";
// The box's title: "Statistics of 12:04:10.00-12:10:00.00", in the run's time.
QString titleOf(const SpanStatistics& statistics);
void show(QWidget& window, const SpanStatistics& statistics);
} // namespace SpanStatisticsBox
