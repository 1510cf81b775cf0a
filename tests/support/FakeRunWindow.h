/*
 * Records what a run tells its window, so that a test can read it back from public fields. Most
 * calls become short strings in one list, which keeps the order between different kinds of call.
 * New samples first go through the follower, whose answer decides whether the update asks for a
 * redraw. Without the log, the viewport still moves and the started hosts are still kept.
 */
#pragma once

#include "chart/core/ViewFollower.h"
#include "chart/core/ViewPortManager.h"
#include "measure/RunWindow.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

// The window a run shows itself in, for tests and benchmarks: it keeps the chart's viewport as
// the window does (a ViewFollower moves it with the run's samples), the status line, the five
// labels and the hosts started, and, unless told to keep nothing, every call in order.
class FakeRunWindow : public RunWindow {
public:
    // Nothing keeps a long run from growing the lists of calls and statuses, and from spending
    // time on their strings.
    enum class Log { Calls, Nothing };

    explicit FakeRunWindow(Log log = Log::Calls) : log_(log) {}

    // The prefix of a label's entry in calls, as in "Sent: 3". A value outside the enum gives "?".
    static std::string labelName(StatisticsLabel label) {
        switch (label) {
        case StatisticsLabel::Sent:
            return "Sent";
        case StatisticsLabel::Timeout:
            return "Timeout";
        case StatisticsLabel::Min:
            return "Min";
        case StatisticsLabel::Max:
            return "Max";
        case StatisticsLabel::Average:
            return "Avg";
        }
        return "?";
    }

    void showStatus(const RunStatus& status) override {
        if (log_ == Log::Nothing) {
            return;
        }
        // Kept in three forms: the newest text, the status itself for its kind, and the entry that
        // places it among the other calls.
        lastStatus = status.text();
        statuses.push_back(status);
        calls.push_back("status:" + lastStatus);
    }
    void setStatisticsLabelText(StatisticsLabel label, const std::string& text) override {
        if (log_ == Log::Nothing) {
            return;
        }
        // The enum's value is the index, unchecked, so it must stay below the array's five slots.
        labels[static_cast<std::size_t>(label)] = text;
        calls.push_back(labelName(label) + ":" + text);
    }
    void requestViewportUpdate(ChartRedraw redraw) override {
        if (log_ == Log::Calls) {
            calls.push_back(redraw == ChartRedraw::Needed ? "update:redraw" : "update");
        }
    }
    // Has no log check of its own: the follower must see the samples in either mode, as it moves
    // the viewport. The request it ends in is logged as "update:redraw" when the follower returns
    // true and "update" otherwise.
    void samplesShown(double firstTime, double newestTime, bool firstOfRun) override {
        requestViewportUpdate(follower.samplesAdded(firstTime, newestTime, firstOfRun)
                                  ? ChartRedraw::Needed
                                  : ChartRedraw::NotNeeded);
    }
    void runStarting(const std::string& host) override {
        // Recorded before the log check, so hosts are known in either mode.
        startedHosts.push_back(host);
        if (log_ == Log::Calls) {
            calls.push_back("runStarting:" + host);
        }
    }
    void runEnded() override {
        if (log_ == Log::Calls) {
            calls.push_back("runEnded");
        }
    }
    void reviewShown(const std::string& file, const std::string& host) override {
        if (log_ == Log::Calls) {
            calls.push_back("reviewShown:" + file + ":" + host);
        }
    }

    // Matches whole entries only: counting "update" leaves out "update:redraw".
    long count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
    // The newest text set for the label, empty if none was set or the log is off.
    const std::string& label(StatisticsLabel label) const { return labels[static_cast<std::size_t>(label)]; }
    // The status texts shown, without the empty status line of a reset.
    std::vector<std::string> statusTexts() const {
        std::vector<std::string> texts;
        for (const RunStatus& status : statuses) {
            if (status.kind != RunStatus::Kind::Empty) {
                texts.push_back(status.text());
            }
        }
        return texts;
    }

    // Must stay declared before the follower, which is built on it; members are initialised in the
    // order of declaration.
    ViewPortManager viewport;
    ViewFollower follower{viewport};
    std::vector<std::string> calls;
    std::string lastStatus;
    std::vector<RunStatus> statuses;
    std::array<std::string, 5> labels;
    std::vector<std::string> startedHosts;

private:
    Log log_;
};
