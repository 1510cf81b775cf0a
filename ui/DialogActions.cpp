/*
 * Builds the background menu with its actions and later brings part of their state in line with
 * the run. The constructor makes each action once, with the window as its parent, and then places
 * it in the menu. follow() can be called any number of times, since it only reads the run and sets
 * check marks and visibility. The marks for the scales, the spread and the clock time are not
 * touched there, so they keep what the user chose.
 */
#include "ui/DialogActions.h"

#include "measure/PingRun.h"

#include <QAction>
#include <QMenu>

namespace {

QAction* makeAction(QWidget& window, const char* text, const char* name) {
    // The window owns the action as its parent, so nothing here deletes it.
    auto* action = new QAction(QString::fromUtf8(text), &window);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QAction* makeCheckable(QWidget& window, const char* text, const char* name) {
    QAction* action = makeAction(window, text, name);
    action->setCheckable(true);
    return action;
}

} // namespace

// The action members are const pointers, so they can be set only in this list, which keeps to
// their order of declaration.
DialogActions::DialogActions(QWidget& window)
    : QObject(&window), about(makeAction(window, AboutText, "aboutAction")),
      fractions(makeCheckable(window, FractionsText, "fractionsAction")),
      typicalScale(makeCheckable(window, TypicalScaleText, "typicalScaleAction")),
      logarithmicScale(makeCheckable(window, LogarithmicScaleText, "logarithmicScaleAction")),
      showSpread(makeCheckable(window, ShowSpreadText, "showSpreadAction")),
      clockTime(makeCheckable(window, ClockTimeText, "clockTimeAction")),
      tracePath(makeCheckable(window, TracePathText, "tracePathAction")),
      hopInterval(makeAction(window, HopIntervalText, "hopIntervalAction")),
      watchPathMtu(makeCheckable(window, WatchPathMtuText, "watchPathMtuAction")),
      probeOptions(makeAction(window, ProbeOptionsText, "probeOptionsAction")),
      copyStatistics(makeAction(window, CopyStatisticsText, "copyStatisticsAction")),
      openRecording(makeAction(window, OpenRecordingText, "openRecordingAction")),
      recordToFile(makeCheckable(window, RecordToFileText, "recordToFileAction")),
      saveChartImage(makeAction(window, SaveChartImageText, "saveChartImageAction")),
      exportSamples(makeAction(window, ExportSamplesText, "exportSamplesAction")),
      copyChart(makeAction(window, CopyChartText, "copyChartAction")),
      copyPermissionFix(makeAction(window, CopyPermissionFixText, "copyPermissionFixAction")),
      menu(new QMenu(&window)) {
    menu->addAction(about);
    menu->addSeparator();
    // Nothing is connected to the action yet, so this first check mark sets off no handler.
    showSpread->setChecked(true);
    menu->addActions({fractions, typicalScale, logarithmicScale, showSpread, clockTime, tracePath,
                      hopInterval, watchPathMtu, probeOptions, copyStatistics});
    menu->addSeparator();
    menu->addActions({openRecording, recordToFile, saveChartImage, exportSamples, copyChart});
    menu->addAction(copyPermissionFix);
    // The action keeps its place in the menu while hidden; follow() brings it into view.
    copyPermissionFix->setVisible(false);
}

void DialogActions::follow(const PingRun& run, RunStatus::Kind shownStatus) {
    copyPermissionFix->setVisible(shownStatus == RunStatus::Kind::NoPermission);
    // setChecked() emits toggled() when the mark changes, but not triggered(), so a handler bound
    // to toggled() also runs from here.
    fractions->setChecked(run.display() == RoundTripDisplay::Fractions);
    tracePath->setChecked(run.pathTracing());
    watchPathMtu->setChecked(run.pathMtuWatching());
    // A click flips a checkable action's mark by itself; this clears it again if no file ended up
    // named.
    recordToFile->setChecked(!run.recordFile().empty());
}
