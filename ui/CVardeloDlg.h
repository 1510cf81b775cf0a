#pragma once

#include "chart/core/ChartSeries.h"
#include "cli/CliArguments.h"
#include "measure/PingRun.h"
#include "measure/RunMetrics.h"

#include <QBasicTimer>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class MetricsServer;

class TargetTable;
class AcceleratorFilter;
class CChartViewer;
class ChartAccessibility;
class DialogActions;
class EventCommands;
class ExportCommands;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class RecordingOpener;
class RoundTripChart;
class RunDisplay;
class ViewportControls;

// The main window. It owns the controls and the run, binds every signal to its handler in one
// place and shows what the run reports; the run's state lives in the run (measure/), the
// viewport and the chart in chart/.
class CVardeloDlg : public QDialog {
    Q_OBJECT
public:
    // The result of closing: the dialog's cancel result.
    static constexpr int CloseResult = 2;
    static constexpr int RefreshPeriodMs = 100;
    static constexpr int MinimumChartWidth = 300;
    static constexpr int MinimumChartHeight = 180;
    static constexpr const char* StartToolTip = "Start Ping";
    static constexpr const char* StopToolTip = "Stop Ping";

    // commandLine: the program's arguments after the program itself, with the toolkit's own
    // options already taken out.
    explicit CVardeloDlg(const QStringList& commandLine = {}, QWidget* parent = nullptr);
    ~CVardeloDlg() override;

    // Run control, also reachable from the keyboard (Enter) and the command line.
    void OnStart();
    void OnStop();
    bool runExists() const { return run->exists(); }

    // The run with its settings, statistics and series; tests feed it results as a worker would.
    PingRun& pingRun() { return *run; }
    const PingRun& pingRun() const { return *run; }
    std::int32_t interval() const { return run->settings().interval; }
    std::int32_t payloadSize() const { return run->settings().payloadSize; }
    std::int32_t requestLimit() const { return run->requestLimit(); }
    const Statistics& statistics() const { return run->statistics(); }
    const SampleSeries& sampleSeries() const { return run->series(); }
    // The file results are recorded to, as given; empty when none is named.
    QString recordFile() const;
    // Opens a recording for review, reading it in the background; a file that cannot be read
    // leaves the window as it was, with the reason in the status line.
    void openRecording(const QString& file);
    // The reading of a recording, while it goes on.
    RecordingOpener& recordingOpener() const { return *recordingOpener_; }
    // The background menu's commands.
    DialogActions& actions() const { return *actions_; }
    // The menu's commands about events: the event list, notifications, thresholds.
    EventCommands& eventCommands() const { return *eventCommands_; }
    // Moves the chart's view onto the event and the track cursor onto its start.
    void showRunEvent(std::size_t target, const RunEvent& event);

    // Round trips in whole milliseconds (the default) or in fractions of one: the chart, its
    // cursor and the Min, Max and Average labels, redrawn at once from the data held.
    RoundTripDisplay roundTripDisplay() const { return run->display(); }
    void setRoundTripDisplay(RoundTripDisplay display);

    // Closing: the run is stopped, without waiting for the network, then the dialog ends with
    // CloseResult.
    void reject() override;
    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DoDataExchange();
    void connectHandlers();
    QSize chartSize() const;
    void drawChart();
    // What the chart plotted at its last redraw, for the cursor and the screen reader.
    SeriesView chartedSeries() const;
    void OnInitDialog();
    void OnOK();
    void OnSize(int width, int height);
    void OnTimer();
    void StopRun();
    void ApplyInputs();
    bool handleCommandLine();
    // The Options... dialog: how the next run's probes go on the wire, as the switches set it.
    void OnProbeOptions();
    bool isStatisticsField(const QObject* object) const;
    void followRun();
    // With several targets the table of them shows between the controls and the chart, which
    // moves down under it; with one, the window is as it always was.
    enum class TableRefresh { Tick, Now };
    void followTargets(TableRefresh refresh);
    void placeTargetTable();
    // The target whose figures the window shows and whose line the chart draws in full.
    void selectTarget(int index);

    QIcon appIcon;
    AcceleratorFilter* acceleratorTable = nullptr;
    DialogActions* actions_ = nullptr;
    EventCommands* eventCommands_ = nullptr;
    RecordingOpener* recordingOpener_ = nullptr;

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
    std::unique_ptr<RunDisplay> runDisplay;
    std::unique_ptr<PingRun> run;
    // With --metrics: the run's counters, and the server that shows them (the newest published
    // after each tick).
    RunMetrics metrics_;
    std::unique_ptr<MetricsServer> metricsServer_;
    void startMetrics(const CliArguments::ListenAddress& address);
    std::size_t metricsIndex(const TargetRun& target) const;
    // One for each target, in the run's order.
    std::vector<ChartSeries> chartSeries_{1};
    TargetTable* targetTable = nullptr;
    // Where the chart's top stands without the table.
    int chartTop = 0;
    // The window's smallest height without the table; with it, the table's height more.
    int minimumHeightWithoutTable = 0;
    int ticksSinceTableRefresh = 0;
    std::unique_ptr<ExportCommands> exportCommands;
    QBasicTimer refreshTimer;
    std::unique_ptr<ChartAccessibility> chartAccessibility;
    QStringList commandLine;
};
