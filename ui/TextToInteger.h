#pragma once

#include <QStringView>
#include <cstdint>

// How a leading "0x" or "0" is read.
enum class NumberBase {
    Automatic, // 0x or 0X hexadecimal, a leading 0 octal, otherwise decimal
    Decimal,
};

// The C library's wide-string-to-long conversion, saturated to 32 bits whatever the width of
// long: leading white space is skipped, one sign is allowed, digits are read up to the first
// character that does not fit, a text without digits gives 0, and a value beyond the signed
// 32-bit range gives the largest or smallest 32-bit value.
std::int32_t textToInteger(QStringView text, NumberBase base);
