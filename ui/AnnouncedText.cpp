/*
 * Keeps a label's text and accessible name together through setText, or splits the two steps
 * between setTextUntold and tellShown.
 */
#include "ui/AnnouncedText.h"

#include <QLabel>

QString AnnouncedText::valueName(const QString& name, const QString& shown) {
    const QString value = shown.trimmed();
    return value.isEmpty() ? name : name + QStringLiteral(": ") + value;
}

void AnnouncedText::setText(QLabel& label, const QString& name, const QString& text) {
    // Both are compared because after setTextUntold the text can already match while the name
    // still tells the older value.
    if (label.text() == text && label.accessibleName() == valueName(name, text)) {
        return;
    }
    label.setText(text);
    label.setAccessibleName(valueName(name, text));
}

void AnnouncedText::setTextUntold(QLabel& label, const QString& text) {
    if (label.text() != text) {
        label.setText(text);
    }
}

void AnnouncedText::tellShown(QLabel& label, const QString& name) {
    const QString shownName = valueName(name, label.text());
    if (label.accessibleName() != shownName) {
        label.setAccessibleName(shownName);
    }
}
