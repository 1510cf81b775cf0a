#include "DialogTestSupport.h"
#include "chart/viewer/CChartViewer.h"
#include "ui/DialogActions.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

struct AcceleratorCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The viewport after the key, starting from left 0.25 and width 0.5; the start values when the
    // key is not an accelerator.
    double left;
    double width;
};

constexpr double Start = 0.25;
constexpr double StartWidth = 0.5;
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers Keypad = Qt::KeypadModifier;

const AcceleratorCase acceleratorCases[] = {
    {"CtrlKeypadPlusZoomsIn", Qt::Key_Plus, Ctrl | Keypad, 1.0 / 3, 1.0 / 3},
    {"CtrlEqualsZoomsIn", Qt::Key_Equal, Ctrl, 1.0 / 3, 1.0 / 3},
    {"CtrlUpZoomsIn", Qt::Key_Up, Ctrl, 1.0 / 3, 1.0 / 3},
    {"CtrlKeypadMinusZoomsOut", Qt::Key_Minus, Ctrl | Keypad, 0.125, 0.75},
    {"CtrlDownZoomsOut", Qt::Key_Down, Ctrl, 0.125, 0.75},
    {"CtrlMinusZoomsOut", Qt::Key_Minus, Ctrl, 0.125, 0.75},
    {"CtrlLeftScrollsLeft", Qt::Key_Left, Ctrl, 0.2, StartWidth},
    {"CtrlRightScrollsRight", Qt::Key_Right, Ctrl, 0.3, StartWidth},
    {"CtrlShiftLeftIsNoAccelerator", Qt::Key_Left, Ctrl | Qt::ShiftModifier, Start, StartWidth},
    {"CtrlAltUpIsNoAccelerator", Qt::Key_Up, Ctrl | Qt::AltModifier, Start, StartWidth},
    {"CtrlShiftPlusZoomsIn", Qt::Key_Plus, Ctrl | Qt::ShiftModifier, 1.0 / 3, 1.0 / 3},
    {"CtrlShiftEndIsNoAccelerator", Qt::Key_End, Ctrl | Qt::ShiftModifier, Start, StartWidth},
    {"PlainRightIsNoAccelerator", Qt::Key_Right, Qt::NoModifier, Start, StartWidth},
};

void PrintTo(const AcceleratorCase& row, std::ostream* out) {
    *out << row.name;
}

enum class Focus { HostField, IntervalBox };

void PrintTo(Focus focus, std::ostream* out) {
    *out << (focus == Focus::HostField ? "HostField" : "IntervalBox");
}

class AcceleratorTest : public ::testing::TestWithParam<std::tuple<AcceleratorCase, Focus>> {};

// The key acts on the chart's viewport, and the focused control sees nothing of it when it is an
// accelerator: the caret stays, the box keeps its text and list selection.
TEST_P(AcceleratorTest, ActsOnTheChartWhateverHasTheFocus) {
    const auto& [row, focus] = GetParam();
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    auto* interval = controlOf<QComboBox>(dialog, "intervalCombo");
    auto* chart = controlOf<CChartViewer>(dialog, "chartViewer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->currentChart() != nullptr; }, StateLimitMs));

    host->setText("host.example two");
    host->setCursorPosition(8);
    interval->setCurrentIndex(3);
    QWidget* target = focus == Focus::HostField ? static_cast<QWidget*>(host) : interval;
    target->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), target);
    chart->viewport().setViewportLeft(Start);
    chart->viewport().setViewportWidth(StartWidth);

    QTest::keyClick(target, row.key, row.modifiers);

    // The zoom centre is a whole pixel of the plot area, so the left may be off by a fraction of one.
    EXPECT_NEAR(chart->viewport().viewportLeft(), row.left, 1e-3);
    EXPECT_NEAR(chart->viewport().viewportWidth(), row.width, 1e-9);
    const bool isAccelerator = row.left != Start || row.width != StartWidth;
    if (isAccelerator) {
        EXPECT_EQ(host->cursorPosition(), 8);
        EXPECT_FALSE(host->hasSelectedText());
        EXPECT_EQ(interval->currentIndex(), 3);
        EXPECT_EQ(interval->currentText(), "100");
    }
    EXPECT_EQ(host->text(), "host.example two");
}

INSTANTIATE_TEST_SUITE_P(Keys, AcceleratorTest,
                         ::testing::Combine(::testing::ValuesIn(acceleratorCases),
                                            ::testing::Values(Focus::HostField, Focus::IntervalBox)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Focus::HostField ? "FromHostField"
                                                                                 : "FromIntervalBox");
                         });

// The background menu opens from the keyboard in every control that takes the focus, by the Menu
// key and by Shift+F10, at the control; the host field's text stays as it was.
TEST(Keyboard, BackgroundMenuOpensFromEveryControl) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    controlOf<QLineEdit>(dialog, "hostEdit")->setText(QStringLiteral("gw.example"));
    const std::pair<const char*, Qt::KeyboardModifiers> keys[] = {{"Menu", Qt::NoModifier},
                                                                  {"Shift+F10", Qt::ShiftModifier}};
    for (const char* name :
         {"hostEdit", "intervalCombo", "packetSizeCombo", "startButton", "stopButton", "chartViewer"}) {
        for (const auto& [keyName, modifiers] : keys) {
            SCOPED_TRACE(std::string(name) + " " + keyName);
            auto* control = controlOf<QWidget>(dialog, name);
            control->setFocus(Qt::TabFocusReason);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            ASSERT_TRUE(focused == control || control->isAncestorOf(focused));
            QTest::keyClick(focused, modifiers == Qt::NoModifier ? Qt::Key_Menu : Qt::Key_F10, modifiers);
            ASSERT_TRUE(
                QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, StateLimitMs))
                << "no menu opened";
            QWidget* menu = QApplication::activePopupWidget();
            EXPECT_EQ(menu, dialog.actions().menu);
            EXPECT_TRUE(menu->geometry().contains(control->mapToGlobal(control->rect().center())) ||
                        menu->geometry().topLeft() == control->mapToGlobal(control->rect().center()))
                << "the menu opened away from the control";
            menu->close();
            ASSERT_TRUE(
                QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, StateLimitMs));
        }
    }
    EXPECT_EQ(controlOf<QLineEdit>(dialog, "hostEdit")->text(), "gw.example");
}

TEST(Keyboard, CtrlShiftLeftStillSelectsAWordInTheHostField) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    host->setText("alpha beta");
    host->setFocus();
    host->end(false);
    QTest::keyClick(host, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(host->selectedText(), "beta");
}

// Enter starts from the host field (an empty one only says so), presses a focused Start or Stop
// button as on every desktop, and applies the inputs from a box; the window stays open every time.
TEST(Keyboard, EnterDependsOnTheFocusedControlAndNeverCloses) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    auto* interval = controlOf<QComboBox>(dialog, "intervalCombo");
    auto* packetSize = controlOf<QComboBox>(dialog, "packetSizeCombo");

    struct EnterCase {
        const char* focus;
        Qt::Key key;
        const char* status;
    };
    const EnterCase cases[] = {
        {"hostEdit", Qt::Key_Return, " Please enter target hostname"},
        {"stopButton", Qt::Key_Return, " Stopped"},
        {"startButton", Qt::Key_Enter, " Please enter target hostname"},
        {"stopButton", Qt::Key_Enter, " Stopped"},
        {"startButton", Qt::Key_Return, " Please enter target hostname"},
    };
    for (const EnterCase& row : cases) {
        SCOPED_TRACE(row.focus);
        auto* focus = controlOf<QWidget>(dialog, row.focus);
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus);
        QTest::keyClick(focus, row.key, row.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(labelText(dialog, "statusLabel"), row.status);
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_FALSE(host->isReadOnly());

    interval->setFocus();
    interval->lineEdit()->selectAll();
    QTest::keyClicks(interval, "7");
    packetSize->setEditText("70000");
    QTest::keyClick(interval, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialog.interval(), 10);
    EXPECT_EQ(interval->currentText(), "10");
    EXPECT_EQ(dialog.payloadSize(), 65500);
    EXPECT_EQ(packetSize->currentText(), "65500");
    EXPECT_EQ(interval->count(), 9) << "Enter added the typed text to the list";
    EXPECT_TRUE(dialog.isVisible());
}

TEST(Keyboard, EscapeChangesNothing) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    auto* interval = controlOf<QComboBox>(dialog, "intervalCombo");
    host->setText("somewhere");
    for (QWidget* target : {static_cast<QWidget*>(host), static_cast<QWidget*>(interval)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(host->text(), "somewhere");
        EXPECT_EQ(interval->currentText(), "100");
        EXPECT_EQ(labelText(dialog, "statusLabel"), "");
    }
}

// Leaving a box applies both boxes. A box whose text is not exactly its value is rewritten with
// the caret at the start and nothing selected; one that already reads its value is left alone.
TEST(Keyboard, LeavingABoxAppliesAndRewritesOnlyWhatDiffers) {
    struct LeaveCase {
        const char* name;
        const char* typed;
        const char* shown;
        int caret;
    };
    const LeaveCase cases[] = {{"BlankAndUnit", " 250ms", "250", 0},
                               {"Hexadecimal", "0x32", "50", 0},
                               {"ExactValue", "250", "250", 3}};
    for (const LeaveCase& row : cases) {
        SCOPED_TRACE(row.name);
        CVardeloDlg dialog;
        showAndActivate(dialog);
        auto* interval = controlOf<QComboBox>(dialog, "intervalCombo");
        auto* packetSize = controlOf<QComboBox>(dialog, "packetSizeCombo");

        interval->setFocus();
        interval->lineEdit()->selectAll();
        QTest::keyClicks(interval, row.typed);
        packetSize->setEditText("010");
        QTest::keyClick(interval, Qt::Key_Tab);

        EXPECT_EQ(QApplication::focusWidget(), packetSize);
        EXPECT_EQ(interval->currentText(), row.shown);
        EXPECT_EQ(dialog.interval(), interval->currentText().toInt());
        EXPECT_EQ(interval->lineEdit()->cursorPosition(), row.caret);
        EXPECT_FALSE(interval->lineEdit()->hasSelectedText());
        EXPECT_EQ(dialog.payloadSize(), 8);
        EXPECT_EQ(packetSize->currentText(), "8");
    }
}

// The arrow keys and the opened list go on from the value the box shows: from the start-up 100,
// and from a command-line size that the first apply clamped to the last list item.
TEST(Keyboard, ArrowKeysStepFromTheShownValue) {
    CVardeloDlg dialog({"-b", "100000"});
    showAndActivate(dialog);
    auto* interval = controlOf<QComboBox>(dialog, "intervalCombo");
    auto* packetSize = controlOf<QComboBox>(dialog, "packetSizeCombo");

    interval->setFocus();
    QTest::keyClick(interval, Qt::Key_Down);
    EXPECT_EQ(interval->currentText(), "200");
    EXPECT_EQ(dialog.interval(), 200);
    EXPECT_EQ(packetSize->currentText(), "65500");

    packetSize->setFocus();
    packetSize->showPopup();
    EXPECT_EQ(packetSize->view()->currentIndex().data().toString(), "65500");
    packetSize->hidePopup();
    QTest::keyClick(packetSize, Qt::Key_Up);
    EXPECT_EQ(packetSize->currentText(), "32768");
    EXPECT_EQ(dialog.payloadSize(), 32768);
}

} // namespace
