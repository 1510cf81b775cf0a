// Draws the main window into a PNG with a given general font, the way the desktop would show it,
// for the README's pictures at several font sizes and scales. No network: a run of made-up results
// goes in through the hand-off, as the worker would give them, with a spell of timeouts.
//   QT_QPA_PLATFORM=offscreen [QT_SCALE_FACTOR=2] [VARDELO_PICTURE_HOURS=N] [VARDELO_PICTURE_TARGET=N]
//       vardelo-window-picture
//       FAMILY POINTS OUTPUT.png
//       [program switches, such as -u 1, or -r FILE for a reviewed recording]
//   VARDELO_PICTURE_MENU=clockTimeAction switches background-menu items on before the picture.
//   VARDELO_PICTURE_VIEW=LEFT,WIDTH shows that part of the full range.
#include "chart/viewer/CChartViewer.h"
#include "ui/CVardeloDlg.h"
#include "ui/RecordingOpener.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 4) {
        std::fputs("usage: vardelo-window-picture FAMILY POINTS OUTPUT.png [switches]\n", stderr);
        return 2;
    }
    QApplication::setFont(QFont(arguments.at(1), arguments.at(2).toInt()));
    CVardeloDlg dialog(arguments.mid(4));
    dialog.findChild<QLineEdit*>(QStringLiteral("hostEdit"))->setText(QStringLiteral("198.51.100.7"));
    dialog.show();
    // With -r FILE the window shows that recording instead, once it is read.
    const bool reviewing = arguments.mid(4).contains(QStringLiteral("-r"));
    // VARDELO_PICTURE_HOURS asks for a run of that many hours at 100 ms instead, with a silent
    // minute each hour, shown whole: Ctrl+Minus pressed until the view holds the run.
    const int hours = qEnvironmentVariableIntValue("VARDELO_PICTURE_HOURS");
    const int Results = hours > 0 ? hours * 36000 : 450;
    for (int k = 0; k < Results && !reviewing; ++k) {
        const bool silent = hours > 0 ? k % 36000 >= 18000 && k % 36000 < 18600 : k >= 200 && k < 260;
        if (hours > 0 && k % 6000 == 0) {
            dialog.pingRun().OnTimer();
        }
        const int microseconds = static_cast<int>(18000 + 9000 * std::sin(k / 23.0) + (k * 7919 % 5000));
        dialog.pingRun().OnPingResult(
            {k * 100, silent ? -1 : (microseconds + 500) / 1000, silent ? -1 : microseconds});
    }
    QTest::qWait(1500);
    for (int press = 0; hours > 0 && press < 200; ++press) {
        QTest::keyClick(&dialog, Qt::Key_Minus, Qt::ControlModifier);
    }
    QTest::qWait(hours > 0 ? 1500 : 0);
    if (!QTest::qWaitFor([&] { return !dialog.recordingOpener().busy(); }, 60000)) {
        std::fputs("the recording was not read within a minute\n", stderr);
        return 1;
    }
    // VARDELO_PICTURE_TARGET=N chooses the Nth row of the targets' table (from 1), as a click would.
    if (const int target = qEnvironmentVariableIntValue("VARDELO_PICTURE_TARGET"); target > 0) {
        if (auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("targetTable"))) {
            table->setCurrentCell(target - 1, 1);
        }
    }
    // VARDELO_PICTURE_MENU names background-menu items to switch on first, by object name
    // ("clockTimeAction"), comma-separated.
    for (const QString& name :
         qEnvironmentVariable("VARDELO_PICTURE_MENU").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (auto* action = dialog.findChild<QAction*>(name.trimmed())) {
            action->trigger();
        } else {
            std::fprintf(stderr, "no menu item %s\n", qPrintable(name));
            return 2;
        }
    }
    // VARDELO_PICTURE_VIEW=LEFT,WIDTH shows that part of the full range (fractions of it), as a
    // zoom and a scroll would.
    if (const QStringList view = qEnvironmentVariable("VARDELO_PICTURE_VIEW").split(QLatin1Char(','));
        view.size() == 2) {
        auto* chart = dialog.findChild<CChartViewer*>(QStringLiteral("chartViewer"));
        chart->viewport().setZoomInWidthLimit(1e-6);
        chart->viewport().setViewportWidth(view.at(1).toDouble());
        chart->viewport().setViewportLeft(view.at(0).toDouble());
        chart->updateViewport(CChartViewer::Redraw::Needed);
        QTest::qWait(500);
    }
    QTest::qWait(500);
    if (!dialog.grab().toImage().save(arguments.at(3))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments.at(3)));
        return 1;
    }
    return 0;
}
