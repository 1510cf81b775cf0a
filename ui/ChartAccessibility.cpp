/*
 * Puts the plotted series into words and hands them to the chart viewer as its accessible
 * description, which is set in publish() alone. Timing and the test for changed text lie in
 * description_, so a tick with no summary due computes none, and unchanged text is not published
 * again. The summary and the cursor's sample are stored there separately, so either can change
 * without the other being worked out anew.
 */
#include "ui/ChartAccessibility.h"

#include "chart/core/ChartSummary.h"
#include "chart/roundtrip/RoundTripChart.h"
#include "chart/viewer/CChartViewer.h"

ChartAccessibility::ChartAccessibility(CChartViewer& chartViewer, const RoundTripChart& chart)
    : chartViewer_(chartViewer), chart_(chart) {}

bool ChartAccessibility::summaryDue(ChartDescription::Clock::time_point now, double& viewStart,
                                    double& viewEnd) const {
    // When no summary is due, the caller's viewStart and viewEnd stay untouched.
    if (!description_.summaryDue(now)) {
        return false;
    }
    const ViewPortManager& viewport = chartViewer_.viewport();
    viewStart = viewport.viewStart();
    viewEnd = viewport.viewEnd();
    return true;
}

void ChartAccessibility::updateSummary(const SeriesView& series) {
    const ChartDescription::Clock::time_point now = ChartDescription::Clock::now();
    double viewStart = 0.0;
    double viewEnd = 0.0;
    // The order of the operands matters: summaryDue fills viewStart and viewEnd, which the summary
    // then reads.
    if (summaryDue(now, viewStart, viewEnd) &&
        description_.setSummary(now, ChartSummary::of(series, viewStart, viewEnd).describe())) {
        publish();
    }
}

void ChartAccessibility::updateSummary(std::span<const NamedSeries> series) {
    if (series.size() == 1) {
        updateSummary(series.front().series);
        return;
    }
    const ChartDescription::Clock::time_point now = ChartDescription::Clock::now();
    double viewStart = 0.0;
    double viewEnd = 0.0;
    if (!summaryDue(now, viewStart, viewEnd)) {
        return;
    }
    std::vector<NamedSummary> summaries;
    summaries.reserve(series.size());
    for (const NamedSeries& one : series) {
        summaries.push_back({one.name, one.selected, ChartSummary::of(one.series, viewStart, viewEnd)});
    }
    if (description_.setSummary(now, describeSeveral(summaries))) {
        publish();
    }
}

void ChartAccessibility::describeCursor(const SeriesView& series) {
    const std::optional<RoundTripChart::Sample> sample = chart_.cursorSample(series);
    // The leading :: reaches the free function, which the member of the same name hides. Without a
    // sample the text is empty, which takes an earlier cursor sample out of the description.
    std::string text = sample ? ::describeCursor(sample->time, sample->value) : std::string();
    if (sample) {
        for (const ComparedValue& other : chart_.comparedAtCursor()) {
            text += "; " + describeCompared(other.name.toStdString(), other.value);
        }
    }
    if (description_.setCursor(text)) {
        publish();
    }
}

void ChartAccessibility::publish() {
    chartViewer_.setAccessibleDescription(QString::fromStdString(description_.text()));
}
