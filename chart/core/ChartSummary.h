#pragma once

#include "chart/core/SeriesView.h"

#include <optional>
#include <span>
#include <string>

// What a sighted user reads off the round-trip-time chart, for a screen reader: the visible time
// span, the newest reply, the minimum, average and maximum of the replies in view and how many
// timeout bands the view shows. Plain C++; the words come from describe().
struct ChartSummary {
    struct Reply {
        double sendTime = 0.0;      // seconds
        double roundTripTime = 0.0; // milliseconds
    };

    double viewStart = 0.0;
    double viewEnd = 0.0;
    std::optional<Reply> lastReply; // the newest reply of the series, in view or not
    int repliesInView = 0;
    double minimum = 0.0; // of the replies in view; meaningful when repliesInView > 0
    double average = 0.0;
    double maximum = 0.0;
    // Runs of consecutive timeouts with at least one timeout inside the view, each one band.
    int timeoutBandsInView = 0;

    static ChartSummary of(const SeriesView& series, double viewStart, double viewEnd);

    // "Showing 00:10 to 01:10. Last reply 23 ms at 01:09.90. In view: minimum 12 ms, average
    // 20.5 ms, maximum 40 ms. 2 timeout bands."
    std::string describe() const;
    // The same without the view's span: "Last reply 23 ms at 01:09.90. In view: ..."
    std::string describeReplies() const;
};

// The summaries of several series in one view, each with its series' name: "Showing 00:10 to
// 01:10. gw, selected: Last reply 23 ms at 01:09.90. In view: ... 192.0.2.1: No reply yet. ..."
struct NamedSummary {
    std::string name;
    bool selected = false;
    ChartSummary summary;
};
std::string describeSeveral(std::span<const NamedSummary> summaries);

// The track cursor's sample in words: "Cursor at 01:05.23: 23 ms", or "...: timeout".
std::string describeCursor(double sendTime, double value);
// Another series' value at the cursor's time: "192.0.2.1 25 ms", "... timeout", "... no sample".
std::string describeCompared(const std::string& name, std::optional<double> value);
