#pragma once

#include "chart/core/ColumnSummary.h"
#include "chart/render/Colour.h"
#include "chart/render/LabelBox.h"
#include "chart/roundtrip/PlotOptions.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class XYChart;

// The value of another series (a comparison layer's) at the cursor's time: its sample nearest to
// that time, where the time lies within its points or one of their steps beyond them; none
// farther out.
struct ComparedValue {
    QString name;
    Colour colour = 0;
    // The round-trip time, NoValue for a timeout; nullopt without a sample there.
    std::optional<double> value;

    bool operator==(const ComparedValue&) const = default;
};

// The track cursor on a chart's overlay layer: a grey line at the sample nearest to pixelX, its
// send time to the hundredth under the plot area, and for every named, visible data set with a
// value there a dot with the value beside it, on the side of the line with more room. The values
// of the comparison layers at the cursor's time are listed in boxes of their colours at the top
// of the line, on the same side, and handed to compared when given.
// Gives the x value the cursor went to, or XYChart::NoValue for a chart without points. Dark
// colours draw a lighter line, the time on a grey box and the values in black on their light boxes.
// bandText, when given, names what happened at the x value the cursor lands on ("timeout"); a text
// that is not empty shows in a box at the top of the line. wallClockZero: seconds since the epoch
// when x is 0, for the time label. Over a spread layer's column the labels tell the column's
// summary instead (summaryTimeLabel, summaryValueText).
double drawTrackCursor(XYChart& chart, int pixelX, PlotOptions::Colours colours = PlotOptions::Colours::Light,
                       const std::function<QString(double)>& bandText = {},
                       std::optional<double> wallClockZero = std::nullopt,
                       std::vector<ComparedValue>* compared = nullptr, double textScale = 1.0);

// The time label: the send time to the hundredth ("nn:ss.ff", half up; "h:nn:ss.ff" from one
// hour on) on a black box; with wallClockZero, then the local wall-clock time to the
// millisecond ("14:05:12.345").
LabelBox timeLabel(double sendTime, std::optional<double> wallClockZero = std::nullopt);
// What happened on a band, in white on the dark red of a failure.
LabelBox bandLabel(const QString& text);
// Over a column that stands for many requests, the time label tells its stretch and what it
// summarises ("12:04:10-12:04:23 (summary of 1,280 requests)"; to the hundredth when the column is
// shorter than a second), and the value label its round trips and loss: the lowest to the highest
// ("12-31 ms, 3 lost"), or with smoke the median and the 5th to 95th percentile ("median 20.5 ms,
// p5-p95 12-31 ms, 3 lost").
LabelBox summaryTimeLabel(const ColumnSummary& summary, std::optional<double> wallClockZero = std::nullopt);
enum class SummaryValues { Span, Smoke };
QString summaryValueText(const ColumnSummary& summary, SummaryValues values);
// A value label: the value as a plain number on a box of the data set's colour.
LabelBox valueLabel(Colour colour, double value);
// Another series' value in the cursor's box: its name and value ("gw 12", "gw timeout", "gw -").
LabelBox comparedLabel(const ComparedValue& compared);
