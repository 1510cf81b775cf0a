#pragma once

#include "engine/CPinger.h"
#include "measure/RefreshCycle.h"
#include "measure/ResultHandOff.h"
#include "measure/ResultHistory.h"
#include "measure/ResultRecorder.h"
#include "measure/RunWindow.h"
#include "measure/SampleSeries.h"
#include "measure/Statistics.h"
#include "ui/ChartDescription.h"

#include <QBasicTimer>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class AcceleratorFilter;
class CChartViewer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class RoundTripChart;
class ViewportControls;

// The main window. It owns the run's objects and the controls, binds every signal to its handler
// in one place, and hands the work to the subsystems: the pinger (engine/), the hand-off, the
// refresh cycle and the statistics (measure/), the viewport and the chart (chart/).
class CVardeloDlg : public QDialog, private RunWindow {
    Q_OBJECT
public:
    // The result of closing: the dialog's cancel result.
    static constexpr int CloseResult = 2;
    static constexpr int RefreshPeriodMs = 100;
    static constexpr int MinimumChartWidth = 300;
    static constexpr int MinimumChartHeight = 180;
    static constexpr std::int32_t DefaultInterval = 100;
    static constexpr std::int32_t DefaultTimeout = 2000;
    static constexpr std::int32_t DefaultPayloadSize = 32;
    static constexpr const char* AboutItemText = "&About Vardelo...";
    static constexpr const char* StartToolTip = "Start Ping";
    static constexpr const char* StopToolTip = "Stop Ping";
    static constexpr const char* EnterHostText = " Please enter target hostname";
    static constexpr const char* ResolvingText = " Resolving IP address ...";
    static constexpr const char* CannotWriteText = " Cannot write %1";
    static constexpr const char* RecordToFileItemText = "Record to File...";
    static constexpr const char* SaveChartImageItemText = "Save Chart Image...";
    static constexpr const char* ExportSamplesItemText = "Export Samples...";
    static constexpr const char* CopyChartItemText = "Copy Chart";

    // commandLine: the program's arguments after the program itself, with the toolkit's own
    // options already taken out.
    explicit CVardeloDlg(const QStringList& commandLine = {}, QWidget* parent = nullptr);
    ~CVardeloDlg() override;

    // Run control, also reachable from the keyboard (Enter) and the command line.
    void OnStart();
    void OnStop();
    bool runExists() const { return pinger != nullptr; }

    // The settings as the inputs last applied them.
    std::int32_t interval() const { return interval_; }
    std::int32_t timeout() const { return timeout_; }
    std::int32_t payloadSize() const { return payloadSize_; }
    std::int32_t requestLimit() const { return refreshCycle->requestLimit(); }
    const Statistics& statistics() const { return statistics_; }
    const SampleSeries& sampleSeries() const { return series; }
    // The file results are recorded to, as given; empty when none is named.
    QString recordFile() const;

    // Round trips in whole milliseconds (the default) or in fractions of one: the chart, its
    // cursor and the Min, Max and Average labels, redrawn at once from the data held.
    RoundTripDisplay roundTripDisplay() const { return refreshCycle->display(); }
    void setRoundTripDisplay(RoundTripDisplay display);
    // The run's statistics as plain text on the clipboard.
    void copyStatistics();
    static constexpr const char* FractionsItemText = "Fractions of a Millisecond";
    static constexpr const char* CopyStatisticsItemText = "Copy Statistics";

    // Closing: the run is stopped, without waiting for the network, then the dialog ends with
    // CloseResult.
    void reject() override;
    void setVisible(bool visible) override;

    // Runs on the worker thread: appends one result to the hand-off.
    virtual void OnPingResult(CPinger* pinger, std::int32_t sendTime, std::int32_t code,
                              std::int32_t rttMicroseconds);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void ForwardPingResult(CPinger* pinger, std::int32_t sendTime, std::int32_t code,
                                  std::int32_t rttMicroseconds, void* context);

    void DoDataExchange();
    void connectHandlers();
    QSize chartSize() const;
    void drawChart();
    // The chart's accessible description: its summary when one is due, and the cursor's sample
    // after the user moved the cursor.
    void updateChartSummary();
    void describeChartCursor();
    void publishChartDescription();
    void OnInitDialog();
    void OnOK();
    void OnSize(int width, int height);
    void OnTimer();
    void ApplyInputs();
    bool handleCommandLine();
    void showAboutBox();
    SeriesView displayedSeries() const;
    bool isStatisticsField(const QObject* object) const;
    void setStatusText(const QString& text);
    enum class HostFieldAccess { Editable, ReadOnly };
    void setHostFieldAccess(HostFieldAccess access);

    // RunWindow: what the refresh cycle asks of the window.
    std::optional<Resolution> currentResolution() const override;
    void setStatusText(const std::string& text) override;
    void setStatisticsLabelText(StatisticsLabel label, const std::string& text) override;
    void StopRun() override;
    void requestViewportUpdate(ChartRedraw redraw) override;
    void resultsCounted(std::int32_t firstSequence, std::span<const PingResult> results) override;

    // Getting results out of the window (background menu).
    void OnRecordToFile();
    void OnSaveChartImage();
    void OnExportSamples();
    void OnCopyChart();
    void setRecordFile(const QString& path);
    void showCannotWrite(const QString& path);
    void noteRunTimeZero();

    QIcon appIcon;
    AcceleratorFilter* acceleratorTable = nullptr;
    std::unique_ptr<CPinger> pinger;
    ResultHandOff handOff;
    SampleSeries series;
    std::int32_t interval_ = DefaultInterval;
    std::int32_t timeout_ = DefaultTimeout;
    std::int32_t payloadSize_ = DefaultPayloadSize;
    Statistics statistics_;

    QLabel* sentLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* timeoutLabel = nullptr;
    QLabel* minLabel = nullptr;
    QLabel* avgLabel = nullptr;
    QLabel* maxLabel = nullptr;
    QLineEdit* hostEdit = nullptr;
    QFont dialogFont;
    QComboBox* intervalCombo = nullptr;
    QComboBox* packetSizeCombo = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    CChartViewer* chartViewer = nullptr;
    QScrollBar* chartScrollBar = nullptr;

    std::unique_ptr<RoundTripChart> roundTripChart;
    std::unique_ptr<ViewportControls> viewportControls;
    std::unique_ptr<RefreshCycle> refreshCycle;
    QBasicTimer refreshTimer;
    ChartDescription chartDescription;
    // A minimized window draws no chart; the one it skipped is drawn when it is restored.
    bool chartSkippedWhileMinimized = false;
    ResultRecorder recorder;
    ResultHistory resultHistory{SampleSeries::Capacity};
    // The wall clock at the time 0 of the run whose results the window holds, once known.
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc;
    QStringList commandLine;
};
