#include "ui/DialogUnits.h"

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

namespace {

struct UnitsCase {
    const char* name;
    double baseWidth;
    double baseHeight;
    QRect unitsRect;
    QRect expectedPixels;
    friend void PrintTo(const UnitsCase& row, std::ostream* out) { *out << row.name; }
};

class DialogUnitsTest : public ::testing::TestWithParam<UnitsCase> {};

// With the template's own base of 6 x 13, horizontal units are 1.5 px and vertical ones 1.625 px;
// halves round away from zero like MulDiv.
TEST_P(DialogUnitsTest, MapsEdgesOneByOne) {
    const UnitsCase& row = GetParam();
    const DialogUnits units(row.baseWidth, row.baseHeight);
    const QRect& r = row.unitsRect;
    EXPECT_EQ(units.toPixels(r.x(), r.y(), r.width(), r.height()), row.expectedPixels);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, DialogUnitsTest,
    ::testing::Values(UnitsCase{"MainWindowAtTheReference", 6, 13, {0, 0, 465, 226}, {0, 0, 698, 367}},
                      UnitsCase{"StartButtonAtTheReference", 6, 13, {147, 4, 17, 14}, {221, 7, 25, 22}},
                      UnitsCase{"StopButtonAtTheReference", 6, 13, {165, 4, 17, 14}, {248, 7, 25, 22}},
                      UnitsCase{"ScrollBarAtTheReference", 6, 13, {0, 215, 465, 11}, {0, 349, 698, 18}},
                      UnitsCase{"StartButtonBaseOneAndAHalf", 9, 19.5, {147, 4, 17, 14}, {331, 10, 38, 34}},
                      UnitsCase{"MainWindowBaseDoubled", 12, 26, {0, 0, 465, 226}, {0, 0, 1395, 735}},
                      // A 9-point sans at 96 dpi: 7 px wide letters on average, 14 px lines.
                      UnitsCase{"MainWindowBase7x14", 7, 14, {0, 0, 465, 226}, {0, 0, 814, 396}},
                      UnitsCase{"NoBaseFallsBackToTheReference", 0, 0, {147, 4, 17, 14}, {221, 7, 25, 22}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialogUnits, NeighboursStayAdjacentAfterRounding) {
    const DialogUnits units(7.5, 16.25);
    for (int x = 0; x < 200; ++x) {
        SCOPED_TRACE(x);
        const QRect left = units.toPixels(x, x, 7, 5);
        const QRect right = units.toPixels(x + 7, x + 5, 3, 3);
        EXPECT_EQ(left.right() + 1, right.left());
        EXPECT_EQ(left.bottom() + 1, right.top());
    }
}

// The base follows the font: twice the pixel size, about twice the base, so the layout grows with
// the font and with the DPI that makes a point more pixels.
TEST(DialogUnits, BaseGrowsWithTheFont) {
    int argc = 1;
    char name[] = "DialogUnitsTest";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(12);
    QFont large = small;
    large.setPixelSize(24);
    const DialogUnits smallUnits = DialogUnits::ofFont(small);
    const DialogUnits largeUnits = DialogUnits::ofFont(large);
    EXPECT_GE(smallUnits.baseWidth(), 5);
    EXPECT_GE(smallUnits.baseHeight(), 12);
    EXPECT_NEAR(largeUnits.baseWidth(), 2 * smallUnits.baseWidth(), 1.0);
    EXPECT_NEAR(largeUnits.baseHeight(), 2 * smallUnits.baseHeight(), 2.0);
    EXPECT_EQ(smallUnits.widened(1.5).baseWidth(), 1.5 * smallUnits.baseWidth());
    EXPECT_EQ(smallUnits.widened(1.5).baseHeight(), smallUnits.baseHeight());
}

} // namespace
