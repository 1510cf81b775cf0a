#pragma once

#include <cstdint>

class QComboBox;

// The widget side of the interval and packet-size boxes: reading a box into a clamped setting and
// writing a setting into a box. Both leave the caret at the start of the field with nothing selected.
namespace ComboInput {

// The box's text as a value in lowest..highest, or fallback when it is not a positive number.
// A box whose text is not exactly that value written out is rewritten to show it.
std::int32_t ReadComboValue(QComboBox& combo, std::int32_t lowest, std::int32_t highest,
                            std::int32_t fallback);

// Shows value as it is, without clamping; the next read clamps it.
void SetComboValue(QComboBox& combo, std::int32_t value);

} // namespace ComboInput
