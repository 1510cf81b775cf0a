#include "DialogTestSupport.h"

#include <QComboBox>
#include <QLineEdit>

// What the command line leaves in the window. None of these rows starts a run, so no network is
// needed; the counted runs that start by themselves are in RunControlTest.
namespace {

struct CommandLineCase {
    const char* name;
    QStringList arguments;
    QString host;
    // Box contents are compared as text. Where the arguments supply no usable number, the box
    // keeps its default, 100 here and 32 for the packet size.
    QString intervalBox;
    QString packetSizeBox;
    int requestLimit;
};

// Has to stay in the namespace of CommandLineCase, or GoogleTest's lookup by argument type would
// not find it.
void PrintTo(const CommandLineCase& row, std::ostream* out) {
    *out << row.name;
}

class CommandLineDialogTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineDialogTest, FillsTheControlsWithoutStarting) {
    const CommandLineCase& row = GetParam();
    CVardeloDlg dialog(row.arguments);
    EXPECT_EQ(controlOf<QLineEdit>(dialog, "hostEdit")->text(), row.host);
    EXPECT_EQ(controlOf<QComboBox>(dialog, "intervalCombo")->currentText(), row.intervalBox);
    EXPECT_EQ(controlOf<QComboBox>(dialog, "packetSizeCombo")->currentText(), row.packetSizeBox);
    EXPECT_EQ(dialog.requestLimit(), row.requestLimit);
    // No row combines a host with a positive count: "-n 5" comes without a host, and the row with
    // both has a count of 0.
    EXPECT_FALSE(dialog.runExists());
    EXPECT_EQ(labelText(dialog, "statusLabel"), "");
    // The boxes reach the settings only at the next ApplyInputs.
    EXPECT_EQ(dialog.interval(), 100);
    // Also holds for the row with "-b 100000", whose box shows 100000 while the setting is still
    // 32.
    EXPECT_EQ(dialog.payloadSize(), 32);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineDialogTest,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, "", "100", "32", 0},
        CommandLineCase{"HostAlone", {"far.invalid"}, "far.invalid", "100", "32", 0},
        CommandLineCase{"CountWithoutHost", {"-n", "5"}, "", "100", "32", 5},
        CommandLineCase{"ZeroCountSetsNoLimit", {"-n", "0", "far.invalid"}, "far.invalid", "100", "32", 0},
        CommandLineCase{"IntervalClampedUp", {"-i", "7"}, "", "10", "32", 0},
        CommandLineCase{"IntervalClampedDown", {"/i", "99999"}, "", "5000", "32", 0},
        CommandLineCase{"PayloadShownUnclamped", {"-b", "100000"}, "", "100", "100000", 0},
        CommandLineCase{"PayloadOfLettersKeepsDefault", {"-b", "abc"}, "", "100", "32", 0},
        CommandLineCase{"UpperCaseSwitchIgnoresItsValue", {"-I", "500"}, "", "100", "32", 0},
        CommandLineCase{"JoinedValueLosesTheHost", {"-i500", "far.invalid"}, "", "100", "32", 0},
        CommandLineCase{
            "LaterPlainArgumentIsTheHost", {"a.invalid", "b.invalid"}, "b.invalid", "100", "32", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// -s and -l set the event thresholds the detector uses and the thresholds dialog starts from;
// each one given leaves the other as it was.
TEST(CommandLineThresholds, ReachTheRunsEvents) {
    struct Row {
        const char* name;
        QStringList arguments;
        EventDetector::Thresholds thresholds;
    };
    const Row rows[] = {
        {"Neither", {}, {}},
        {"Slow", {"-s", "150"}, {150'000, std::nullopt}},
        {"Lossy", {"-l", "2.5"}, {std::nullopt, 0.025}},
        {"Both", {"-l", "10", "-s", "40", "gw.invalid"}, {40'000, 0.1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CVardeloDlg dialog(row.arguments);
        const EventDetector::Thresholds& thresholds = dialog.pingRun().events().thresholds();
        EXPECT_EQ(thresholds.slowAboveMicroseconds, row.thresholds.slowAboveMicroseconds);
        ASSERT_EQ(thresholds.lossAbove.has_value(), row.thresholds.lossAbove.has_value());
        if (thresholds.lossAbove) {
            EXPECT_DOUBLE_EQ(*thresholds.lossAbove, *row.thresholds.lossAbove);
        }
    }
}

} // namespace
