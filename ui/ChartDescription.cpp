/*
 * Stores the summary and the cursor's sample and tells the caller whether new text differs from
 * the old, so that unchanged text need not be published.
 */
#include "ui/ChartDescription.h"

bool ChartDescription::summaryDue(Clock::time_point now) const {
    return summaryStale && (!summarised || now - summaryTime >= SummaryInterval);
}

bool ChartDescription::setSummary(Clock::time_point now, const std::string& newSummary) {
    // Settled even when the text is equal, so the next summary waits for both a redraw and the
    // full interval.
    summaryStale = false;
    summarised = true;
    summaryTime = now;
    if (newSummary == summary) {
        return false;
    }
    summary = newSummary;
    return true;
}

bool ChartDescription::setCursor(const std::string& newCursor) {
    if (newCursor == cursor) {
        return false;
    }
    cursor = newCursor;
    return true;
}

std::string ChartDescription::text() const {
    if (cursor.empty()) {
        return summary;
    }
    return summary.empty() ? cursor : summary + " " + cursor + ".";
}
