#pragma once

#include <chrono>
#include <string>

// The chart's accessible description: a summary of what the chart shows, and the track cursor's
// sample once the user has moved the cursor. While data arrive the chart changes ten times a
// second; a screen reader hears of it at most once per SummaryInterval, while a cursor the user
// moves is told at once.
class ChartDescription {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds SummaryInterval{3};

    // The chart was drawn anew: its summary may have changed.
    void chartChanged() { summaryStale = true; }
    // A new summary is wanted: the chart changed since the last one, and the last one is at least
    // SummaryInterval old (or there was none).
    bool summaryDue(Clock::time_point now) const;
    // Takes the new summary; true when the description's text changed.
    bool setSummary(Clock::time_point now, const std::string& summary);
    // Takes the cursor's sample in words; true when the description's text changed.
    bool setCursor(const std::string& cursor);

    std::string text() const;

private:
    std::string summary;
    std::string cursor;
    bool summaryStale = true;
    bool summarised = false;
    Clock::time_point summaryTime{};
};
