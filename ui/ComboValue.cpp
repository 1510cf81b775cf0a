/*
 * Turns a box's text into a usable setting and supplies corrected text where needed.
 */
#include "ui/ComboValue.h"

#include "ui/TextToInteger.h"

#include <algorithm>

ComboValue parseComboValue(const QString& text, std::int32_t lowest, std::int32_t highest,
                           std::int32_t fallback) {
    const std::int32_t parsed = textToInteger(text, NumberBase::Automatic);
    ComboValue result;
    // With 10..1000, 5 gives 10 and 5000 gives 1000; fallback is returned unclamped.
    result.value = parsed > 0 ? std::min(std::max(parsed, lowest), highest) : fallback;
    QString shown = QString::number(result.value);
    if (shown != text) {
        result.replacementText = std::move(shown);
    }
    return result;
}
