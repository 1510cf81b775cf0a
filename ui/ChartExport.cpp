/*
 * Grabs the chart's picture from the widget and turns sample rows into CSV, writing both through
 * QSaveFile, which keeps the output in a temporary file until commit() puts it in place of the
 * target.
 */
#include "ui/ChartExport.h"

#include "measure/CsvWriter.h"
#include "measure/ResultCsv.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QWidget>

QImage ChartExport::chartImage(QWidget& chartViewer) {
    // grab() paints the control at its own device pixel ratio, as the screen shows it.
    return chartViewer.grab().toImage();
}

bool ChartExport::saveChartImage(QWidget& chartViewer, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (!chartImage(chartViewer).save(&file, "PNG")) {
        // A PNG that failed halfway is dropped here, so an existing file at path stays as it was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void ChartExport::copyChart(QWidget& chartViewer) {
    QGuiApplication::clipboard()->setImage(chartImage(chartViewer));
}

bool ChartExport::saveSamples(const std::vector<ResultRow>& rows, const QString& path) {
    // The whole CSV is built in memory before the file is opened.
    CsvWriter writer;
    ResultCsv::writeHeader(writer);
    for (const ResultRow& row : rows) {
        ResultCsv::writeRow(writer, row);
    }
    return saveText(writer.text(), path);
}

bool ChartExport::saveText(const std::string& text, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Sizes are compared in bytes, so a short write fails just as an error's -1 does.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
