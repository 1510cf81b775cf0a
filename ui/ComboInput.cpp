#include "ui/ComboInput.h"

#include "ui/ComboValue.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

void showText(QComboBox& combo, const QString& text) {
    // The list's current item is the one the box shows, or none, so the arrow keys, the wheel and
    // the opened list go on from the value in the field. No current item empties the field, so the
    // text is set after it.
    const int shownItem = combo.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (shownItem != combo.currentIndex()) {
        combo.setCurrentIndex(shownItem);
    }
    combo.setEditText(text);
    if (QLineEdit* field = combo.lineEdit()) {
        field->setCursorPosition(0);
        field->deselect();
    }
}

} // namespace

std::int32_t ComboInput::ReadComboValue(QComboBox& combo, std::int32_t lowest, std::int32_t highest,
                                        std::int32_t fallback) {
    // An editable box's text is the picked list item once a pick is accepted, and what was typed
    // otherwise; editing after a pick keeps the old index, so the index alone cannot say which.
    const ComboValue read = parseComboValue(combo.currentText(), lowest, highest, fallback);
    if (read.replacementText) {
        showText(combo, *read.replacementText);
    }
    return read.value;
}

void ComboInput::SetComboValue(QComboBox& combo, std::int32_t value) {
    showText(combo, QString::number(value));
}
