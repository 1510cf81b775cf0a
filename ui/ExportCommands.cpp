/*
 * Carries out the commands that save, record or copy what the window holds. Those that write a
 * file first ask for a path, and an empty one, from a cancelled dialog, ends the command without a
 * message. Image and sample exports write at once and report a failure through the status line,
 * while recording only gives the run a path to write to.
 */
#include "ui/ExportCommands.h"

#include "chart/viewer/CChartViewer.h"
#include "measure/PingRun.h"
#include "ui/ChartExport.h"
#include "ui/SaveFileDialog.h"

#include <QFile>

namespace {

const QString CsvFiles = QStringLiteral("CSV files (*.csv);;All files (*)");

} // namespace

ExportCommands::ExportCommands(QWidget& window, CChartViewer& chartViewer, PingRun& run, RunWindow& display)
    : window_(window), chartViewer_(chartViewer), run_(run), display_(display) {}

void ExportCommands::recordToFile() {
    // The run's own file name is the on/off state: a non-empty one means recording, and setting an
    // empty one stops it without asking.
    if (!run_.recordFile().empty()) {
        run_.setRecordFile({});
        return;
    }
    const QString path =
        SaveFileDialog::ask(&window_, QStringLiteral("Record to File"), CsvFiles, QStringLiteral("csv"));
    if (!path.isEmpty()) {
        // The run takes a byte string, so the name is put into the encoding the file system uses.
        run_.setRecordFile(QFile::encodeName(path).toStdString());
    }
}

void ExportCommands::saveChartImage() {
    const QString path = SaveFileDialog::ask(&window_, QStringLiteral("Save Chart Image"),
                                             QStringLiteral("PNG images (*.png)"), QStringLiteral("png"));
    // The order of the test matters: an empty path must neither be written to nor reported as an
    // error.
    if (!path.isEmpty() && !ChartExport::saveChartImage(chartViewer_, path)) {
        showCannotWrite(path);
    }
}

void ExportCommands::exportSamples() {
    const QString path =
        SaveFileDialog::ask(&window_, QStringLiteral("Export Samples"), CsvFiles, QStringLiteral("csv"));
    if (!path.isEmpty() && !ChartExport::saveSamples(run_.heldRows(), path)) {
        showCannotWrite(path);
    }
}

void ExportCommands::copyChart() {
    ChartExport::copyChart(chartViewer_);
}

void ExportCommands::showCannotWrite(const QString& path) {
    display_.showStatus(RunStatus::cannotWrite(QFile::encodeName(path).toStdString()));
}
