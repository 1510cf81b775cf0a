#include "ui/DialogUnits.h"

#include <gtest/gtest.h>

namespace {

struct UnitsCase {
    const char* name;
    double dpi;
    QRect unitsRect;
    QRect expectedPixels;
    friend void PrintTo(const UnitsCase& row, std::ostream* out) { *out << row.name; }
};

class DialogUnitsTest : public ::testing::TestWithParam<UnitsCase> {};

// Horizontal units are base width / 4 = 1.5 px, vertical base height / 8 = 1.625 px at 96 dpi;
// halves round away from zero like MulDiv.
TEST_P(DialogUnitsTest, MapsEdgesOneByOne) {
    const UnitsCase& row = GetParam();
    const DialogUnits units(row.dpi);
    const QRect& r = row.unitsRect;
    EXPECT_EQ(units.toPixels(r.x(), r.y(), r.width(), r.height()), row.expectedPixels);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, DialogUnitsTest,
    ::testing::Values(UnitsCase{"MainWindowAt96", 96, {0, 0, 465, 226}, {0, 0, 698, 367}},
                      UnitsCase{"StartButtonAt96", 96, {147, 4, 17, 14}, {221, 7, 25, 22}},
                      UnitsCase{"StopButtonAt96", 96, {165, 4, 17, 14}, {248, 7, 25, 22}},
                      UnitsCase{"ScrollBarAt96", 96, {0, 215, 465, 11}, {0, 349, 698, 18}},
                      UnitsCase{"StartButtonAt144", 144, {147, 4, 17, 14}, {331, 10, 38, 34}},
                      UnitsCase{"MainWindowAt192", 192, {0, 0, 465, 226}, {0, 0, 1395, 735}},
                      UnitsCase{"UnknownDpiFallsBackTo96", 0, {147, 4, 17, 14}, {221, 7, 25, 22}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialogUnits, NeighboursStayAdjacentAfterRounding) {
    const DialogUnits units(120);
    for (int x = 0; x < 200; ++x) {
        SCOPED_TRACE(x);
        const QRect left = units.toPixels(x, x, 7, 5);
        const QRect right = units.toPixels(x + 7, x + 5, 3, 3);
        EXPECT_EQ(left.right() + 1, right.left());
        EXPECT_EQ(left.bottom() + 1, right.top());
    }
}

} // namespace
