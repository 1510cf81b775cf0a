#pragma once

#include "measure/ResultRow.h"

#include <QImage>
#include <QString>
#include <vector>

class QWidget;

// What the chart holds, taken out of the window: its picture as a PNG file or on the clipboard,
// and its samples as CSV in the columns of a recording.
class ChartExport {
public:
    // The chart control as it is shown, overlay included, at the device pixel ratio of its screen.
    static QImage chartImage(QWidget& chartViewer);
    // false when the file cannot be written; an existing file is replaced only by a complete one.
    static bool saveChartImage(QWidget& chartViewer, const QString& path);
    static void copyChart(QWidget& chartViewer);
    static bool saveSamples(const std::vector<ResultRow>& rows, const QString& path);
};
