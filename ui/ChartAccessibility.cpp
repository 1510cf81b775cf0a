/*
 * Turns the visible time range and the sample at the track cursor into the chart viewer's
 * accessible description, passing the text on only when a setter returns true.
 */
#include "ui/ChartAccessibility.h"

#include "chart/core/ChartSummary.h"
#include "chart/roundtrip/RoundTripChart.h"
#include "chart/viewer/CChartViewer.h"

ChartAccessibility::ChartAccessibility(CChartViewer& chartViewer, const RoundTripChart& chart)
    : chartViewer_(chartViewer), chart_(chart) {}

void ChartAccessibility::updateSummary(const SeriesView& series) {
    const ChartDescription::Clock::time_point now = ChartDescription::Clock::now();
    // The dialog's timer calls this every 100 ms, so a tick with no summary due ends before the
    // series is summarised.
    if (!description_.summaryDue(now)) {
        return;
    }
    const ViewPortManager& viewport = chartViewer_.viewport();
    // Positions are fractions of the full range: left 0.25 and width 0.5 summarise from 0.25 to
    // 0.75.
    const double viewStart = viewport.valueAtViewportPosition(viewport.viewportLeft());
    const double viewEnd =
        viewport.valueAtViewportPosition(viewport.viewportLeft() + viewport.viewportWidth());
    if (description_.setSummary(now, ChartSummary::of(series, viewStart, viewEnd).describe())) {
        publish();
    }
}

void ChartAccessibility::describeCursor(const SeriesView& series) {
    const std::optional<RoundTripChart::Sample> sample = chart_.cursorSample(series);
    // Without a sample an empty string replaces the earlier cursor text. The :: is needed because
    // this method hides the free function of the same name.
    if (description_.setCursor(sample ? ::describeCursor(sample->time, sample->value) : std::string())) {
        publish();
    }
}

void ChartAccessibility::publish() {
    chartViewer_.setAccessibleDescription(QString::fromStdString(description_.text()));
}
