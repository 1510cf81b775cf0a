#include "ui/ProbeOptionsDialog.h"

#include "DialogTestSupport.h"
#include "measure/PingRun.h"
#include "ui/CVardeloCommandLine.h"
#include "ui/DialogActions.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

// The Options... dialog of the background menu, driven with real keys and clicks: what it sets is
// what the switches set, and it shows what is set when it opens again.

namespace {

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// The field that has the keyboard: a spin box, not its editor, where the editor has it.
QWidget* focusedField() {
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && qobject_cast<QSpinBox*>(focus->parentWidget()) != nullptr) {
        return focus->parentWidget();
    }
    return focus;
}

// Runs act on the Options dialog once it is open and has the keyboard; closes whatever is left
// open when it fails, so that the test goes on.
void whenOptionsOpen(QObject* context, std::function<void(ProbeOptionsDialog&)> act) {
    QTimer::singleShot(0, context, [act = std::move(act)] {
        auto* options = qobject_cast<ProbeOptionsDialog*>(QApplication::activeModalWidget());
        // The offscreen platform has no window manager to activate a new window.
        if (options != nullptr) {
            QApplication::setActiveWindow(options);
        }
        if (options == nullptr || !QTest::qWaitForWindowActive(options)) {
            ADD_FAILURE() << "the Options dialog did not open";
            closeOpenPopupAndModal();
            return;
        }
        act(*options);
        closeOpenPopupAndModal();
    });
}

TEST(ProbeOptionsDialog, SetsWhatTheSwitchesSetByKeysAndShowsItAgain) {
    CVardeloDlg dialog;
    showAndActivate(dialog);

    // Opened from the background menu by keys: the item chosen, then Enter.
    bool menuShown = false;
    QTimer::singleShot(0, &dialog, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            closeOpenPopupAndModal();
            return;
        }
        menuShown = true;
        whenOptionsOpen(&dialog, [](ProbeOptionsDialog& options) {
            // The first row has the keyboard; Tab walks the rows in order, Alt and a label's
            // letter jumps to its field.
            ASSERT_EQ(focusedField(), controlOf<QCheckBox>(options, "dontFragment"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* ttl = controlOf<QSpinBox>(options, "ttl");
            ASSERT_EQ(focusedField(), ttl);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), "5");
            QTest::keyClick(&options, Qt::Key_S, Qt::AltModifier);
            auto* typeOfService = controlOf<QSpinBox>(options, "typeOfService");
            ASSERT_EQ(focusedField(), typeOfService);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), "184");
            EXPECT_EQ(controlOf<QLabel>(options, "dscp")->text(), "DSCP 46, ECN 0");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(focusedField(), controlOf<QLineEdit>(options, "source"));
            QTest::keyClicks(QApplication::focusWidget(), "127.0.0.1");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* family = controlOf<QComboBox>(options, "family");
            ASSERT_EQ(focusedField(), family);
            QTest::keyClick(family, Qt::Key_Down);
            QTest::keyClick(family, Qt::Key_Down);
            // OK by the mouse.
            auto* buttons = options.findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        const QAction* optionsItem = dialog.actions().probeOptions;
        for (qsizetype step = 0; step < menu->actions().size() && menu->activeAction() != optionsItem;
             ++step) {
            QTest::keyClick(menu, Qt::Key_Down);
        }
        EXPECT_EQ(menu->activeAction(), optionsItem) << "the menu has no Options... item";
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, {600, 50}, dialog.mapToGlobal(QPoint(600, 50)));
    QApplication::sendEvent(&dialog, &rightClick);
    ASSERT_TRUE(menuShown);

    CVardeloCommandLine switches;
    switches.ParseCommandLine({"-M", "do", "-T", "5", "-Q", "184", "-I", "127.0.0.1", "-6"});
    EXPECT_EQ(dialog.pingRun().probeOptions(), switches.probeOptions());
    EXPECT_EQ(QString::fromStdString(dialog.pingRun().probeSource()), switches.probeSource());

    // Opened again it shows what is set, every field named for a screen reader and reached by Tab;
    // Esc leaves everything as it was.
    whenOptionsOpen(&dialog, [](ProbeOptionsDialog& options) {
        EXPECT_TRUE(controlOf<QCheckBox>(options, "dontFragment")->isChecked());
        EXPECT_EQ(controlOf<QSpinBox>(options, "ttl")->value(), 5);
        EXPECT_EQ(controlOf<QSpinBox>(options, "typeOfService")->value(), 184);
        EXPECT_EQ(controlOf<QLineEdit>(options, "source")->text(), "127.0.0.1");
        EXPECT_EQ(controlOf<QComboBox>(options, "family")->currentIndex(), 2);
        QStringList reached;
        for (int step = 0; step < 5; ++step) {
            QWidget* focus = QApplication::focusWidget();
            // A spin box's editor stands for the box.
            QWidget* field =
                qobject_cast<QSpinBox*>(focus->parentWidget()) != nullptr ? focus->parentWidget() : focus;
            reached << field->objectName();
            EXPECT_FALSE(accessibleName(field).isEmpty()) << field->objectName().toStdString();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        EXPECT_EQ(reached, QStringList({"dontFragment", "ttl", "typeOfService", "source", "family"}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), "9");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    dialog.actions().probeOptions->trigger();
    EXPECT_EQ(dialog.pingRun().probeOptions().ttl, 5) << "Esc changed the TTL";
    EXPECT_EQ(dialog.pingRun().probeOptions(), switches.probeOptions());
}

} // namespace
