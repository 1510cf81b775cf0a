#pragma once

class CChartViewer;
class PingRun;
class QString;
class QWidget;
class RunWindow;

// The background menu's commands that take results out of the window: recording runs to a file,
// the chart's picture as a file or on the clipboard, and the samples held as CSV. Each asks for
// its file; a file that cannot be written says so in the status line.
class ExportCommands {
public:
    ExportCommands(QWidget& window, CChartViewer& chartViewer, PingRun& run, RunWindow& display);

    // Recording on: ask for the file, which a run going on writes from its next result and every
    // later run from its first. Recording on already: stop it.
    void recordToFile();
    void saveChartImage();
    void exportSamples();
    void copyChart();

private:
    void showCannotWrite(const QString& path);

    QWidget& window_;
    CChartViewer& chartViewer_;
    PingRun& run_;
    RunWindow& display_;
};
