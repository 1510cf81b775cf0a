#pragma once

#include "measure/ResultRow.h"

#include <QImage>
#include <QString>
#include <string>
#include <vector>

class QWidget;

// What the chart holds, taken out of the window: its picture as a PNG file or on the clipboard,
// and its samples as CSV in the columns of a recording. saveText is how every CSV the window
// writes (samples, the event list) reaches its file.
class ChartExport {
public:
    // The chart control as it is shown, overlay included, at the device pixel ratio of its screen.
    static QImage chartImage(QWidget& chartViewer);
    // false when the file cannot be written; an existing file is replaced only by a complete one.
    static bool saveChartImage(QWidget& chartViewer, const QString& path);
    static void copyChart(QWidget& chartViewer);
    static bool saveSamples(const std::vector<ResultRow>& rows, const QString& path);
    // Writes text as the whole file, replacing it only once all is written; false when it could not.
    static bool saveText(const std::string& text, const QString& path);
};
