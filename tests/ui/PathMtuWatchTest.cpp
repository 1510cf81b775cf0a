// "Watch the Path MTU": the background menu's check item and the -P switch, and what they set on
// the run.
#include "DialogTestSupport.h"
#include "ui/CVardeloCommandLine.h"
#include "ui/DialogActions.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

// Each row parses with a fresh command line, so no value carries over from the row before. The
// host must still come out as "h", which shows that a switch's value is not mistaken for the host,
// even when that value is refused.
TEST(PathMtuSwitch, ReadsOneOrZeroAndNothingElse) {
    const struct {
        const char* name;
        QStringList arguments;
        // -1 means the switch set nothing, which keeps it apart from an explicit 0 for off.
        std::int32_t expected;
    } rows[] = {{"NotGiven", {"h"}, -1},
                {"On", {"-P", "1", "h"}, 1},
                {"Off", {"/P", "0", "h"}, 0},
                {"OtherValue", {"-P", "2", "h"}, -1},
                {"LowerCaseIsNoSwitchOfIts", {"-p", "1", "h"}, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CVardeloCommandLine commandLine;
        commandLine.ParseCommandLine(row.arguments);
        EXPECT_EQ(commandLine.watchPathMtu(), row.expected);
        EXPECT_EQ(commandLine.host(), "h");
        // Only the "-p" row must warn; "-P 2" is dropped silently, leaving -1 and no warning.
        EXPECT_EQ(commandLine.warnings().isEmpty(), row.arguments.front() != "-p")
            << commandLine.warnings().join('\n').toStdString();
    }
}

TEST(PathMtuItem, FollowsTheSwitchAndSetsTheRun) {
    // Starting from both states makes the single trigger below test switching on as well as
    // switching off.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "-P 1" : "no switch");
        CVardeloDlg dialog(on ? QStringList{"-P", "1"} : QStringList{});
        auto* item = dialog.findChild<QAction*>("watchPathMtuAction");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), DialogActions::WatchPathMtuText);
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), on);
        EXPECT_EQ(dialog.pingRun().pathMtuWatching(), on);
        // Triggering a checkable action flips its check mark, and the run must follow before the
        // call returns, as no events are processed in between.
        item->trigger();
        EXPECT_EQ(item->isChecked(), !on);
        EXPECT_EQ(dialog.pingRun().pathMtuWatching(), !on);
    }
}

} // namespace
