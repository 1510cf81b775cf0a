#pragma once

#include "measure/RunWindow.h"

#include <functional>
#include <string>

class CChartViewer;
class QLabel;

// Shows a run in the window's controls: the status line, with the cure of a refused socket as its
// tooltip; the five statistics labels, named for assistive technology by what they show; and the
// chart control's update request. The window itself hears when a run starts and ends, to lock
// and unlock what belongs to it.
class RunDisplay final : public RunWindow {
public:
    struct Labels {
        QLabel* status = nullptr;
        QLabel* sent = nullptr;
        QLabel* timeout = nullptr;
        QLabel* minimum = nullptr;
        QLabel* maximum = nullptr;
        QLabel* average = nullptr;
    };
    using RunStarting = std::function<void(const std::string& host)>;
    using RunEnded = std::function<void()>;

    RunDisplay(const Labels& labels, CChartViewer& chartViewer, RunStarting runStarting, RunEnded runEnded);

    void showStatus(const RunStatus& status) override;
    void setStatisticsLabelText(StatisticsLabel label, const std::string& text) override;
    void requestViewportUpdate(ChartRedraw redraw) override;
    void runStarting(const std::string& host) override { runStarting_(host); }
    void runEnded() override { runEnded_(); }

private:
    Labels labels_;
    CChartViewer& chartViewer_;
    RunStarting runStarting_;
    RunEnded runEnded_;
};
