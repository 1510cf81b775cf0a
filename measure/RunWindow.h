#pragma once

#include "measure/RunStatus.h"
#include "measure/Statistics.h"

#include <optional>
#include <string>

// Whether a viewport update request asks the chart control to draw the chart again.
enum class ChartRedraw { NotNeeded, Needed };

// Where a run shows itself: the status line, the five statistics labels, the chart's range and
// update request and the host field's lock. The main dialog implements it; everything here is
// called on the window thread.
class RunWindow {
public:
    virtual ~RunWindow() = default;

    virtual void showStatus(const RunStatus& status) = 0;
    virtual void setStatisticsLabelText(StatisticsLabel label, const std::string& text) = 0;

    // The chart control's viewport update request, with the chart's range and view as they are.
    virtual void requestViewportUpdate(ChartRedraw redraw) = 0;
    // The run's samples now reach from the send time firstTime to newestTime (seconds);
    // firstOfRun when the run showed none before them. The chart moves its range and view with
    // them and asks for its update.
    virtual void samplesShown(double firstTime, double newestTime, bool firstOfRun) = 0;

    // The path MTU of the target shown, as its watch measured it last: none when unknown (not
    // watched, or not measured yet); blackHole when packets above it vanish without a word.
    virtual void showPathMtu(std::optional<int> /*mtu*/, bool /*blackHole*/) {}

    // A run for host is about to begin: the window locks its host field and applies its inputs,
    // whose settings the run's pinger starts with.
    virtual void runStarting(const std::string& /*host*/) {}
    // The run has ended, or there was none to end: the host field is editable again.
    virtual void runEnded() {}
    // A recording of a run of host (empty when the file does not say) is shown in place of a run:
    // the window names the file in its title and puts the host in its host field for the next Start.
    virtual void reviewShown(const std::string& /*file*/, const std::string& /*host*/) {}
};
