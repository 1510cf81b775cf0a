#pragma once

#include "chart/core/SeriesView.h"
#include "ui/ChartDescription.h"

class CChartViewer;
class RoundTripChart;

// Keeps the chart's accessible description current: a summary of the view when one is due, and
// the track cursor's sample as soon as the user moves the cursor. A change of accessible
// description is what Qt reports to a screen reader.
class ChartAccessibility {
public:
    ChartAccessibility(CChartViewer& chartViewer, const RoundTripChart& chart);

    // The chart was drawn anew: its summary may have changed.
    void chartDrawn() { description_.chartChanged(); }
    // Called on every tick; tells a new summary at most once per ChartDescription::SummaryInterval.
    void updateSummary(const SeriesView& series);
    void describeCursor(const SeriesView& series);

private:
    void publish();

    CChartViewer& chartViewer_;
    const RoundTripChart& chart_;
    ChartDescription description_;
};
