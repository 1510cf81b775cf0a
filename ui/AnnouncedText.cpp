#include "ui/AnnouncedText.h"

#include <QLabel>

QString AnnouncedText::valueName(const QString& name, const QString& shown) {
    const QString value = shown.trimmed();
    return value.isEmpty() ? name : name + QStringLiteral(": ") + value;
}

void AnnouncedText::setText(QLabel& label, const QString& name, const QString& text) {
    if (label.text() == text && label.accessibleName() == valueName(name, text)) {
        return;
    }
    label.setText(text);
    label.setAccessibleName(valueName(name, text));
}
