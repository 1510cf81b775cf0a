#include "ui/TextToInteger.h"

#include <QString>
#include <algorithm>
#include <cwchar>
#include <limits>
#include <string>

std::int32_t textToInteger(QStringView text, NumberBase base) {
    const std::wstring wide = text.toString().toStdWString();
    const long value = std::wcstol(wide.c_str(), nullptr, base == NumberBase::Automatic ? 0 : 10);
    // long is 64 bits here, so a value past 32 bits comes back whole (or as LONG_MAX/MIN) and is
    // saturated the way a 32-bit long would be.
    return static_cast<std::int32_t>(std::clamp<long>(value, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
}
