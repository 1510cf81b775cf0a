#pragma once

#include "measure/RunStatus.h"

#include <QObject>

class PingRun;
class QAction;
class QMenu;
class QWidget;

// The commands of the window's background menu, each a long-lived action that the window binds
// to its handler once and keeps in step with the run (the check marks of the two switches). The
// menu is built once, in its order, with separators between its groups.
class DialogActions : public QObject {
    Q_OBJECT
public:
    static constexpr const char* AboutText = "&About Vardelo...";
    static constexpr const char* FractionsText = "Fractions of a Millisecond";
    static constexpr const char* TypicalScaleText = "Scale to Typical Values";
    static constexpr const char* LogarithmicScaleText = "Logarithmic Scale";
    static constexpr const char* ShowSpreadText = "Show Spread";
    static constexpr const char* ClockTimeText = "Clock Time on the Axis";
    static constexpr const char* TracePathText = "Trace the Path";
    static constexpr const char* HopIntervalText = "Hop Interval...";
    static constexpr const char* WatchPathMtuText = "Watch the Path MTU";
    static constexpr const char* ProbeOptionsText = "Options...";
    static constexpr const char* CopyStatisticsText = "Copy Statistics";
    static constexpr const char* OpenRecordingText = "Open Recording...";
    static constexpr const char* RecordToFileText = "Record to File...";
    static constexpr const char* SaveChartImageText = "Save Chart Image...";
    static constexpr const char* ExportSamplesText = "Export Samples...";
    static constexpr const char* CopyChartText = "Copy Chart";
    static constexpr const char* CopyPermissionFixText = "Copy Permission Fix";

    explicit DialogActions(QWidget& window);

    QAction* const about;
    // Checkable: checked while round trips show in fractions of a millisecond.
    QAction* const fractions;
    // Checkable, off at first: the chart's y scale from the 99th percentile of the replies in view,
    // and a logarithmic y axis.
    QAction* const typicalScale;
    QAction* const logarithmicScale;
    // Checkable, on at first: where the chart's columns hold many requests each, each shows the
    // spread of its round trips (smoke) instead of their lowest and highest.
    QAction* const showSpread;
    // Checkable, off at first: the time axis reads the local time of day instead of the run's time.
    QAction* const clockTime;
    // Checkable, off at first: a Start of one host runs its path, every hop a target of its own.
    QAction* const tracePath;
    // How often the hops of the next traced path are probed (HopIntervalDialog).
    QAction* const hopInterval;
    // Checkable, off at first: each host's path MTU is measured in the background.
    QAction* const watchPathMtu;
    // How the next run's probes go on the wire (ProbeOptionsDialog).
    QAction* const probeOptions;
    QAction* const copyStatistics;
    QAction* const openRecording;
    // Checkable: checked while a file is named for recording.
    QAction* const recordToFile;
    QAction* const saveChartImage;
    QAction* const exportSamples;
    QAction* const copyChart;
    // Shown only while the status line says the run had no permission to send ICMP.
    QAction* const copyPermissionFix;
    QMenu* const menu;

    // The check marks to what the run is: its display, whether it traces the path, and whether a
    // file is named for recording
    // (a write that failed names none any more); the permission fix to whether it is the news.
    void follow(const PingRun& run, RunStatus::Kind shownStatus);
};
