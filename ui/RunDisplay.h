#pragma once

#include "chart/core/ViewFollower.h"
#include "measure/RunWindow.h"
#include "ui/AnnouncePacing.h"

#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <string>

class CChartViewer;
class QLabel;
class QLineEdit;
class QWidget;

// Shows a run in the window's controls: the status line, with the cure of a refused socket as its
// tooltip; the five statistics labels, named for assistive technology by what they show; the
// chart control's update request; and, from a run's start to its end, the host in the title and
// the host field locked.
class RunDisplay final : public RunWindow {
public:
    struct Controls {
        QLineEdit* host = nullptr;
        QLabel* status = nullptr;
        QLabel* sent = nullptr;
        QLabel* timeout = nullptr;
        QLabel* minimum = nullptr;
        QLabel* maximum = nullptr;
        QLabel* average = nullptr;
    };
    // applyInputs: gives the window's inputs to the run, as a run that is starting needs them.
    RunDisplay(QWidget& window, const Controls& controls, CChartViewer& chartViewer,
               std::function<void()> applyInputs);

    void showStatus(const RunStatus& status) override;
    void setStatisticsLabelText(StatisticsLabel label, const std::string& text) override;
    void requestViewportUpdate(ChartRedraw redraw) override;
    void samplesShown(double firstTime, double newestTime, bool firstOfRun) override;
    void runStarting(const std::string& host) override;
    void runEnded() override;
    void reviewShown(const std::string& file, const std::string& host) override;
    // Beside the status line, left of the recording marker: "MTU 1400", with "MTU 1400 black
    // hole" while bigger packets vanish; nothing while the MTU is unknown.
    void showPathMtu(std::optional<int> mtu, bool blackHole) override;

    // The marker beside the status line: "REC" while a run is written to file, and a write that
    // failed since the last Start, each with the file's name as its tooltip; nothing otherwise.
    void showRecording(const std::string& recordingFile, const std::optional<std::string>& writeFailure);

    RunStatus::Kind shownStatus() const { return shownStatus_; }

    // Fits the status line and the statistics fields to the window's width again.
    void fitTexts();

private:
    enum class HostFieldAccess { Editable, ReadOnly };
    void setHostFieldAccess(HostFieldAccess access);
    void scheduleHeldNames();
    void tellHeldNames();

    static constexpr std::size_t StatisticsFieldCount = 5;

    QWidget& window_;
    Controls controls_;
    CChartViewer& chartViewer_;
    ViewFollower follower_;
    std::function<void()> applyInputs_;
    RunStatus::Kind shownStatus_ = RunStatus::Kind::Empty;
    // In the order of StatisticsLabel.
    std::array<std::pair<QLabel*, int>, StatisticsFieldCount> statisticsFields_;
    std::array<AnnouncePacing, StatisticsFieldCount> namePacing_;
    QTimer heldNamesTimer_;
    QLabel* recordingMarker_ = nullptr;
    QLabel* pathMtuMarker_ = nullptr;
};
