/*
 * Boils a series down to a few figures and puts them into English sentences. One pass in of()
 * fills a ChartSummary; describeReplies() words its figures, and describe() and describeSeveral()
 * put the view's span in front of that wording. Round trips and times are formatted by
 * LabelFormat, while the average has its own fixed format.
 */
#include "chart/core/ChartSummary.h"

#include "chart/core/LabelFormat.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string milliseconds(double value) {
    return formatNumber(value, 4) + " ms";
}

std::string timeOf(double seconds) {
    return formatValue(seconds, "{value|[h:]nn:ss}");
}

// For example, 69.895 becomes 69.89999, which formatValue rounds to 69.9000 and cuts to 01:09.90,
// while 69.894 gives 01:09.89.
std::string timeToTheHundredth(double seconds) {
    // Send times are whole milliseconds; the lift makes cutting to hundredths round half up, as
    // the cursor's own label does.
    return formatValue(seconds + 0.00499, "{value|[h:]nn:ss.ff}");
}

} // namespace

// Walks the whole series, not only the view, because the newest reply may lie outside it. Samples
// must be in time order, as the last reply met is taken for the newest.
ChartSummary ChartSummary::of(const SeriesView& series, double viewStart, double viewEnd) {
    ChartSummary summary;
    summary.viewStart = viewStart;
    summary.viewEnd = viewEnd;
    double sum = 0.0;
    bool inBand = false;
    for (int index = 0; index < series.sampleCount; ++index) {
        const double time = series.sampleTimes[index];
        const double value = series.sampleValues[index];
        const bool timeout = value == SeriesView::NoValue;
        if (!timeout) {
            summary.lastReply = Reply{time, value};
        }
        const bool inView = time >= viewStart && time <= viewEnd;
        // With a view from 10, timeouts at 8, 9, 11 and 12 make one band: 11 counts it and sets
        // inBand, which keeps 12 from counting again. A reply clears inBand, so the next timeout
        // in view opens a new band.
        if (timeout && !inBand && inView) {
            ++summary.timeoutBandsInView;
        }
        // A band that began before the view and reaches into it is counted where it enters.
        inBand = timeout && (inBand || inView);
        if (!inView || timeout) {
            continue;
        }
        // The first reply seeds both ends; starting from the default 0 would hold the minimum at
        // 0.
        if (summary.repliesInView == 0) {
            summary.minimum = value;
            summary.maximum = value;
        }
        summary.minimum = std::min(summary.minimum, value);
        summary.maximum = std::max(summary.maximum, value);
        sum += value;
        ++summary.repliesInView;
    }
    if (summary.repliesInView > 0) {
        summary.average = sum / summary.repliesInView;
    }
    return summary;
}

std::string ChartSummary::describe() const {
    return "Showing " + timeOf(viewStart) + " to " + timeOf(viewEnd) + ". " + describeReplies();
}

std::string ChartSummary::describeReplies() const {
    std::string text;
    if (lastReply) {
        text += "Last reply " + milliseconds(lastReply->roundTripTime) + " at " +
                timeToTheHundredth(lastReply->sendTime) + ".";
    } else {
        text += "No reply yet.";
    }
    if (repliesInView > 0) {
        // Keeps one decimal even for whole numbers: 20 reads 20.0 here, where milliseconds() would
        // give 20.
        char average[32];
        std::snprintf(average, sizeof average, "%.1f", this->average);
        text += " In view: minimum " + milliseconds(minimum) + ", average " + average + " ms, maximum " +
                milliseconds(maximum) + ".";
    } else {
        text += " No reply in view.";
    }
    if (timeoutBandsInView == 1) {
        text += " 1 timeout band.";
    } else if (timeoutBandsInView > 1) {
        text += " " + std::to_string(timeoutBandsInView) + " timeout bands.";
    }
    return text;
}

std::string describeCursor(double sendTime, double value) {
    return "Cursor at " + timeToTheHundredth(sendTime) + ": " +
           (value == SeriesView::NoValue ? std::string("timeout") : milliseconds(value));
}

// The span is worded once, from the first summary, so the summaries must all be of the same view.
std::string describeSeveral(std::span<const NamedSummary> summaries) {
    if (summaries.empty()) {
        return {};
    }
    const ChartSummary& first = summaries.front().summary;
    std::string text = "Showing " + timeOf(first.viewStart) + " to " + timeOf(first.viewEnd) + ".";
    for (const NamedSummary& named : summaries) {
        text += " " + named.name + (named.selected ? ", selected: " : ": ") + named.summary.describeReplies();
    }
    return text;
}

// The empty optional has to be ruled out first, since the later branches dereference it.
std::string describeCompared(const std::string& name, std::optional<double> value) {
    return name + " " +
           (!value                          ? std::string("no sample")
            : *value == SeriesView::NoValue ? std::string("timeout")
                                            : milliseconds(*value));
}
