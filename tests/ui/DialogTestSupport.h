#pragma once

#include "IcmpPermission.h"
#include "ui/CVardeloDlg.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

// How long a test waits for a state that a quiet machine reaches within milliseconds: long enough
// for a busy one; a wait whose state comes ends at once.
constexpr int StateLimitMs = 10000;

// Finds a control of the dialog by its object name, failing the test when it is missing.
template <typename Widget> Widget* controlOf(const QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << "no control named " << name;
    return widget;
}

inline QString labelText(const QWidget& dialog, const char* name) {
    const QLabel* label = controlOf<QLabel>(dialog, name);
    return label != nullptr ? label->text() : QString();
}

// Shows the dialog and waits until it has the keyboard, so key events reach the focus widget.
inline void showAndActivate(QWidget& dialog) {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// A failed check inside a nested event loop must not leave a menu or a box open for ever.
inline void closeOpenPopupAndModal() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
    }
}
