// "Trace the Path": the background menu's check item and the -t switch, and what they set on the
// run; the switch's values as the command line reads them. The hop interval's -H switch and its
// dialog, driven with keys.
#include "DialogTestSupport.h"
#include "ui/CVardeloCommandLine.h"
#include "ui/DialogActions.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The expected -1 stands for "no choice made": it comes back when the switch is absent and also
// when its value is neither 0 nor 1. Such a value is still consumed, so for "-t 2 h" the host is
// "h", not "2", and no warning is raised.
TEST(TracePathSwitch, ReadsOneOrZeroAndNothingElse) {
    const struct {
        const char* name;
        QStringList arguments;
        std::int32_t expected;
    } rows[] = {{"NotGiven", {"h"}, -1},
                {"On", {"-t", "1", "h"}, 1},
                {"Off", {"/t", "0", "h"}, 0},
                {"OtherValue", {"-t", "2", "h"}, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh parser for each row, so nothing read from one row can carry over into the next.
        CVardeloCommandLine commandLine;
        commandLine.ParseCommandLine(row.arguments);
        EXPECT_EQ(commandLine.tracePath(), row.expected);
        EXPECT_EQ(commandLine.host(), "h");
        EXPECT_TRUE(commandLine.warnings().isEmpty()) << commandLine.warnings().join('\n').toStdString();
    }
}

TEST(TracePathItem, FollowsTheSwitchAndSetsTheRun) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "-t 1" : "no switch");
        CVardeloDlg dialog(on ? QStringList{"-t", "1"} : QStringList{});
        auto* item = dialog.findChild<QAction*>("tracePathAction");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), DialogActions::TracePathText);
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), on);
        EXPECT_EQ(dialog.pingRun().pathTracing(), on);
        // Triggering a checkable action toggles it as a click in the menu would. The mark and the
        // run's flag have to move together, from off to on in the first pass and from on to off in
        // the second.
        item->trigger();
        EXPECT_EQ(item->isChecked(), !on);
        EXPECT_EQ(dialog.pingRun().pathTracing(), !on);
    }
}

// Seconds come out as whole milliseconds in steps of 100, held within 200 to 60000: 1.25 gives
// 1200, 0.1 is raised to 200 and 90 is lowered to 60000. Text that is no number counts as 0 and so
// ends at 200, while an absent switch leaves the optional empty.
TEST(HopIntervalSwitch, ReadsSecondsInTenthsHeldWithinAFifthOfASecondAndAMinute) {
    const struct {
        const char* name;
        QStringList arguments;
        std::optional<std::int32_t> expected;
    } rows[] = {
        {"NotGiven", {"-t", "1", "h"}, std::nullopt},       {"HalfASecond", {"-H", "0.5", "h"}, 500},
        {"WholeSeconds", {"/H", "2", "h"}, 2000},           {"TenthsOnly", {"-H", "1.25", "h"}, 1200},
        {"BelowTheFloor", {"-H", "0.1", "h"}, 200},         {"AboveTheCeiling", {"-H", "90", "h"}, 60000},
        {"NotANumberReadsAsZero", {"-H", "soon", "h"}, 200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CVardeloCommandLine commandLine;
        commandLine.ParseCommandLine(row.arguments);
        EXPECT_EQ(commandLine.hopInterval(), row.expected);
        EXPECT_EQ(commandLine.host(), "h");
        EXPECT_TRUE(commandLine.warnings().isEmpty()) << commandLine.warnings().join('\n').toStdString();
    }
}

// Typed into the dialog and confirmed with Enter, the interval goes to the run; Escape leaves it.
// The dialog opens on the interval -H gave.
TEST(HopIntervalItem, TheDialogSetsTheRunsHopIntervalFromTheKeysTyped) {
    CVardeloDlg dialog({"-H", "0.5"});
    showAndActivate(dialog);
    EXPECT_EQ(dialog.pingRun().hopInterval(), 500);
    auto* item = dialog.findChild<QAction*>("hopIntervalAction");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), DialogActions::HopIntervalText);
    // Call this before triggering the item: the trigger blocks while the modal dialog is open, and
    // the zero timer fires inside the dialog's own event loop. The keys are captured by value
    // because the callback runs after this lambda has returned; shown is captured by reference and
    // must outlive the callback.
    const auto typeInto = [](const QString& keys, Qt::Key end, double& shown) {
        QTimer::singleShot(0, [keys, end, &shown] {
            auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr) << "the dialog is open";
            auto* seconds = chooser->findChild<QDoubleSpinBox*>("hopIntervalSeconds");
            ASSERT_NE(seconds, nullptr);
            shown = seconds->value();
            seconds->setFocus();
            // Selects the old text, so the typed keys replace it instead of being inserted into
            // it.
            QTest::keyClick(seconds, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(seconds, keys);
            QTest::keyClick(seconds, end);
            // A dialog a key did not close fails the test rather than hanging it.
            if (QApplication::activeModalWidget() == chooser) {
                chooser->reject();
                ADD_FAILURE() << "the key did not close the dialog";
            }
        });
    };
    double shown = 0;
    typeInto(QStringLiteral("2.5"), Qt::Key_Return, shown);
    item->trigger();
    EXPECT_DOUBLE_EQ(shown, 0.5);
    EXPECT_EQ(dialog.pingRun().hopInterval(), 2500);
    // The dialog now opens on 2.5, the run's present interval, not the 0.5 from the command line.
    // Escape drops the typed 9, so the run stays at 2500.
    typeInto(QStringLiteral("9"), Qt::Key_Escape, shown);
    item->trigger();
    EXPECT_DOUBLE_EQ(shown, 2.5);
    EXPECT_EQ(dialog.pingRun().hopInterval(), 2500);
}

} // namespace
