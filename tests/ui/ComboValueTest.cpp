/*
 * Checks how text typed into a combo box becomes a bounded number, and how textToInteger reads
 * plain decimal text. The two differ on prefixes: parseComboValue reads "010" as octal 8 and
 * "0x32" as 50, while the decimal mode gives 10 for "010" and 0 for "0x100". Both skip leading
 * blanks and ignore trailing letters.
 */
#include "ui/ComboValue.h"

#include "ui/TextToInteger.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct ComboCase {
    const char* name;
    QString text;
    std::int32_t lowest;
    std::int32_t highest;
    // Returned when the text reads as zero or less, which includes text without digits. Positive
    // numbers outside the bounds are clamped instead: with bounds 10 to 5000 and a fallback of
    // 100, "7" gives 10 but "0" gives 100.
    std::int32_t fallback;
    std::int32_t value;
    // Text to put back into the box, or nullopt when the typed text already is the value's plain
    // form: " 250" is replaced by "250", while "250" is left alone.
    std::optional<QString> replacement;
    friend void PrintTo(const ComboCase& row, std::ostream* out) { *out << row.name; }
};

class ComboValueParsing : public testing::TestWithParam<ComboCase> {};

TEST_P(ComboValueParsing, ValueAndReplacementText) {
    const ComboCase& row = GetParam();
    const ComboValue result = parseComboValue(row.text, row.lowest, row.highest, row.fallback);
    EXPECT_EQ(result.value, row.value);
    EXPECT_EQ(result.replacementText, row.replacement);
}

// Interval box: 10 to 5000, previous setting 100. Packet-size box: 1 to 65500, previous 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComboValueParsing,
    testing::Values(ComboCase{"LettersKeepThePreviousSetting", "abc", 10, 5000, 100, 100, "100"},
                    ComboCase{"HexPrefix", "0x32", 10, 5000, 100, 50, "50"},
                    ComboCase{"UpperCaseHexPrefix", "0X32", 10, 5000, 100, 50, "50"},
                    ComboCase{"OctalIntervalClampedUp", "010", 10, 5000, 100, 10, "10"},
                    ComboCase{"OctalPacketSize", "010", 1, 65500, 32, 8, "8"},
                    ComboCase{"LeadingBlank", " 250", 10, 5000, 100, 250, "250"},
                    ComboCase{"LeadingTabAndPlusSign", "\t+250", 10, 5000, 100, 250, "250"},
                    ComboCase{"TrailingLetters", "250ms", 10, 5000, 100, 250, "250"},
                    ComboCase{"ExactTextIsNotRewritten", "250", 10, 5000, 100, 250, std::nullopt},
                    ComboCase{"ListItemIsNotRewritten", "65500", 1, 65500, 32, 65500, std::nullopt},
                    ComboCase{"BeyondThirtyTwoBitsClampedDown", "99999999999", 10, 5000, 100, 5000, "5000"},
                    ComboCase{"AboveTheBoundClampedDown", "70000", 1, 65500, 32, 65500, "65500"},
                    ComboCase{"BelowTheBoundClampedUp", "7", 10, 5000, 100, 10, "10"},
                    ComboCase{"ZeroKeepsThePreviousSetting", "0", 10, 5000, 100, 100, "100"},
                    ComboCase{"NegativeKeepsThePreviousSetting", "-20", 10, 5000, 200, 200, "200"},
                    ComboCase{"HugeNegativeKeepsThePreviousSetting", "-99999999999", 1, 65500, 32, 32, "32"},
                    ComboCase{"EmptyKeepsThePreviousSetting", "", 10, 5000, 100, 100, "100"},
                    ComboCase{"HexPrefixWithoutDigitsReadsZero", "0xg", 10, 5000, 100, 100, "100"},
                    ComboCase{"OctalStopsAtEight", "0108", 1, 65500, 32, 8, "8"}),
    [](const testing::TestParamInfo<ComboCase>& info) { return info.param.name; });

// Values past the 32-bit range stop at its ends, so 2147483648 gives 2147483647. The lowest value
// is written as a subtraction because 2147483648 does not fit a 32-bit int literal. In "--5" the
// second sign ends the number before any digit, which gives 0.
TEST(TextToInteger, DecimalIgnoresPrefixesAndSaturates) {
    const struct {
        QString text;
        std::int32_t value;
    } cases[] = {
        {"0x100", 0},
        {"010", 10},
        {"  -42abc", -42},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483649", -2147483647 - 1},
        {"--5", 0},
        {"", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(textToInteger(row.text, NumberBase::Decimal), row.value);
    }
}

} // namespace
