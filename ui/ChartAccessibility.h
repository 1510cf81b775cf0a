#pragma once

#include "chart/core/SeriesView.h"
#include "ui/ChartDescription.h"

#include <span>
#include <string>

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
    // The same for several series, each named by its host, the selected one said so.
    struct NamedSeries {
        std::string name;
        SeriesView series;
        bool selected = false;
    };
    void updateSummary(std::span<const NamedSeries> series);
    // The cursor's sample of the selected series, then the others' values at its time.
    void describeCursor(const SeriesView& series);

private:
    bool summaryDue(ChartDescription::Clock::time_point now, double& viewStart, double& viewEnd) const;
    void publish();

    CChartViewer& chartViewer_;
    const RoundTripChart& chart_;
    ChartDescription description_;
};
