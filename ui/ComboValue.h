#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The value that an interval or packet-size box stands for, and the text the box must show
// instead when its own text is not exactly that value.
struct ComboValue {
    std::int32_t value = 0;
    std::optional<QString> replacementText;
};

// Reads the text in automatic base (see textToInteger). A value above 0 is pulled into
// lowest..highest; 0, a negative value or no number at all gives fallback, the previous setting.
// The box shows the result as "%d"; any other text, even " 250" for 250, is to be replaced.
ComboValue parseComboValue(const QString& text, std::int32_t lowest, std::int32_t highest,
                           std::int32_t fallback);
