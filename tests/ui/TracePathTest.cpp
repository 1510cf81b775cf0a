// "Trace the Path": the background menu's check item and the -t switch, and what they set on the
// run; the switch's values as the command line reads them.
#include "DialogTestSupport.h"
#include "ui/CVardeloCommandLine.h"
#include "ui/DialogActions.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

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
        item->trigger();
        EXPECT_EQ(item->isChecked(), !on);
        EXPECT_EQ(dialog.pingRun().pathTracing(), !on);
    }
}

} // namespace
