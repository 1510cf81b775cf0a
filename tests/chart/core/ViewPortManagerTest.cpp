/*
 * Checks the view as a left edge and a width, both fractions of a full range of values. The tests
 * set up a range and a view, then change the range, zoom, drag or follow a value, and compare the
 * new fractions and the returned flag. The flag matters as much as the numbers: a zoom that
 * changes nothing has to return false and leave the view bit for bit as it was. Expected values
 * can be checked by turning the fractions into values of the range.
 */
#include "chart/core/ViewPortManager.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// The range comes first: updateFullRange may rescale the view, so the fractions are set after it
// and hold for the range given here.
ViewPortManager managerWith(double minimum, double maximum, double left, double width) {
    ViewPortManager manager;
    manager.updateFullRange(minimum, maximum);
    manager.setViewportLeft(left);
    manager.setViewportWidth(width);
    return manager;
}

TEST(ViewPortManager, StartsUnsetWithTheWholeView) {
    const ViewPortManager manager;
    EXPECT_EQ(manager.fullRangeMinimum(), 0.0);
    EXPECT_EQ(manager.fullRangeMaximum(), 0.0);
    EXPECT_EQ(manager.viewportLeft(), 0.0);
    EXPECT_EQ(manager.viewportWidth(), 1.0);
    EXPECT_EQ(manager.zoomInWidthLimit(), 0.01);
    EXPECT_EQ(manager.zoomOutWidthLimit(), 1.0);
    // With the unset range 0..0 each position has the value 0, and values map back to position 0.
    EXPECT_EQ(manager.valueAtViewportPosition(0.7), 0.0);
    EXPECT_EQ(manager.viewportPositionOfValue(5.0), 0.0);
}

TEST(ViewPortManager, TransformsRoundTripAtBothEdgesOfRangeAndView) {
    // Positions are fractions of the full range, not of the view: 1.0 is 72.5 although the view
    // itself covers just 27.5 to 57.5.
    const ViewPortManager manager = managerWith(12.5, 72.5, 0.25, 0.5);
    EXPECT_DOUBLE_EQ(manager.valueAtViewportPosition(0.0), 12.5);
    EXPECT_DOUBLE_EQ(manager.valueAtViewportPosition(1.0), 72.5);
    for (const double position : {0.0, 0.25, 0.75, 1.0}) {
        SCOPED_TRACE(position);
        EXPECT_DOUBLE_EQ(manager.viewportPositionOfValue(manager.valueAtViewportPosition(position)),
                         position);
    }
    for (const double value : {12.5, 27.5, 57.5, 72.5}) {
        SCOPED_TRACE(value);
        EXPECT_DOUBLE_EQ(manager.valueAtViewportPosition(manager.viewportPositionOfValue(value)), value);
    }
}

TEST(ViewPortManager, EmptyRangeMapsEveryPositionToItsMinimumWithoutNaN) {
    const ViewPortManager manager = managerWith(7.0, 7.0, 0.0, 1.0);
    EXPECT_EQ(manager.valueAtViewportPosition(0.0), 7.0);
    EXPECT_EQ(manager.valueAtViewportPosition(1.0), 7.0);
    // The range has no length to divide by, so the position is 0 even for a value outside it.
    EXPECT_EQ(manager.viewportPositionOfValue(9.0), 0.0);
}

struct RangeCase {
    std::string name;
    double oldMinimum, oldMaximum, left, width;
    double newMinimum, newMaximum;
    // The expected return value: true where the view could not keep its visible values or one of
    // the ranges is empty, false where the values stay or the new range is refused.
    bool scaleChanged;
    double expectedLeft, expectedWidth;
    friend void PrintTo(const RangeCase& row, std::ostream* out) { *out << row.name; }
};

class FullRangeUpdate : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FullRangeUpdate, FitsTheVisibleValuesIntoTheNewRange) {
    const RangeCase& row = GetParam();
    ViewPortManager manager = managerWith(row.oldMinimum, row.oldMaximum, row.left, row.width);
    EXPECT_EQ(manager.updateFullRange(row.newMinimum, row.newMaximum), row.scaleChanged);
    EXPECT_DOUBLE_EQ(manager.viewportLeft(), row.expectedLeft);
    EXPECT_DOUBLE_EQ(manager.viewportWidth(), row.expectedWidth);
}

// Fractions are converted through values. The view 40..60 of 0..100 becomes 0.2 and 0.1 of 0..200.
// The view 80..100 does not fit into 0..90, so it keeps its 20 units and moves to 70..90, which is
// 7/9 and 2/9. If the width itself exceeds the new range, as 0..80 does in 50..100, the view
// becomes the whole range.
INSTANTIATE_TEST_SUITE_P(
    ViewPortManager, FullRangeUpdate,
    ::testing::Values(
        RangeCase{"SameRangeChangesNothing", 0, 60, 0.2, 0.5, 0, 60, false, 0.2, 0.5},
        RangeCase{"FirstRangeKeepsTheFractions", 0, 0, 0.2, 0.5, 0, 60, true, 0.2, 0.5},
        RangeCase{"EmptyNewRangeKeepsTheFractions", 0, 60, 0.2, 0.5, 5, 5, true, 0.2, 0.5},
        // 30 s of data, then the first sample past 60 s: the values stay, the follow step moves on.
        RangeCase{"WholeViewOfAGrowingRangeKeepsItsValues", 0, 60, 0, 1, 0, 60.05, false, 0, 60 / 60.05},
        RangeCase{"ScrolledBackViewShrinksInPlace", 0, 100, 0.4, 0.2, 0, 200, false, 0.2, 0.1},
        RangeCase{"ViewWiderThanTheRangeBecomesTheWholeRange", 0, 60, 10 / 60., 40 / 60., 20, 40, true, 0, 1},
        RangeCase{"ViewCutOnTheLeftKeepsItsWidth", 0, 100, 0, 0.2, 10, 110, true, 0, 0.2},
        RangeCase{"ViewCutOnTheLeftIsLimitedToTheRange", 0, 100, 0, 0.8, 50, 100, true, 0, 1},
        RangeCase{"ViewCutOnTheRightKeepsItsWidth", 0, 100, 0.8, 0.2, 0, 90, true, 7 / 9., 2 / 9.},
        RangeCase{"ViewCutOnTheRightIsLimitedToTheRange", 0, 100, 0.2, 0.8, 0, 50, true, 0, 1},
        RangeCase{"InfiniteEndIsRefused", 0, 60, 0.2, 0.5, 0, std::numeric_limits<double>::infinity(), false,
                  0.2, 0.5},
        RangeCase{"NaNEndIsRefused", 0, 60, 0.2, 0.5, std::nan(""), 60, false, 0.2, 0.5}),
    [](const auto& info) { return info.param.name; });

TEST(ViewPortManager, RefusedRangeKeepsTheOldOne) {
    ViewPortManager manager = managerWith(0, 60, 0, 1);
    // One bad end refuses the whole update, so that NaN cannot spread into later conversions.
    manager.updateFullRange(0, std::nan(""));
    EXPECT_EQ(manager.fullRangeMaximum(), 60.0);
}

// The zoom commands' centre pixel: a plot area 600 wide has an exact middle, one 697 wide is half a
// pixel off it, which must not make the view creep once it is at the zoom-in limit.
struct PlotArea {
    int left, width;
};

TEST(ViewPortManager, ZoomInStopsAtTheLimitAboutTheSameCentre) {
    for (const PlotArea plot : {PlotArea{0, 600}, PlotArea{0, 697}, PlotArea{30, 600}}) {
        SCOPED_TRACE(plot.width);
        // 100 s range, 10 s limit, a 12 s view centred on 50 s.
        ViewPortManager manager = managerWith(0, 100, 0.44, 0.12);
        manager.setZoomInWidthLimit(0.1);
        // Integer division as for a real pixel: 697 gives 348, half a pixel left of the middle.
        // The area that starts at 30 gives 330, and its left edge has to be subtracted before the
        // fraction is taken.
        const int centre = (2 * plot.left + plot.width) / 2;
        // The distance of that pixel from the middle as a fraction of the full range: zero for a
        // width of 600, about -0.00009 for 697.
        const double centreOffset = (static_cast<double>(centre - plot.left) / plot.width - 0.5) * 0.12;

        EXPECT_TRUE(manager.zoomAboutPoint(centre, plot.left, plot.width, 1.5));
        // 0.12 / 1.5 would be 0.08, so the limit of 0.1 decides the width. Half of it, 0.05, leads
        // from the left edge to the centre below.
        EXPECT_DOUBLE_EQ(manager.viewportWidth(), 0.1);
        EXPECT_NEAR(manager.viewportLeft() + 0.05, 0.5 + centreOffset, 1e-12);

        const double leftAtLimit = manager.viewportLeft();
        EXPECT_FALSE(manager.zoomAboutPoint(centre, plot.left, plot.width, 1.5));
        // Exact equality, because centring on the pixel again would shift the view by a tiny
        // amount with each further command.
        EXPECT_EQ(manager.viewportLeft(), leftAtLimit);
        EXPECT_EQ(manager.viewportWidth(), 0.1);
    }
}

// The refresh cycle sets the limit from the range in seconds while the range update rescales the
// width: a 10 s view at the limit, as the range grows from 62 to 62.1 s, ends a few ulps wider than
// the new limit and must still count as at it.
TEST(ViewPortManager, ZoomInAtTheLimitOfAGrowingRangeDoesNothing) {
    ViewPortManager manager = managerWith(0, 62, 52 / 62., 10 / 62.);
    manager.updateFullRange(0, 62.1);
    // The limit is computed directly, while the width was rescaled from 10 / 62, so the two may
    // differ in their last bits.
    manager.setZoomInWidthLimit(10 / 62.1);
    const double left = manager.viewportLeft();
    const double width = manager.viewportWidth();

    EXPECT_FALSE(manager.zoomAboutPoint(300, 0, 600, 1.5));
    EXPECT_EQ(manager.viewportLeft(), left);
    EXPECT_EQ(manager.viewportWidth(), width);
}

TEST(ViewPortManager, ZoomInAndOutAboutTheMiddleRestoreTheView) {
    ViewPortManager manager = managerWith(0, 100, 0.2, 0.3);
    // A ratio above 1 zooms in by dividing the width: 0.3 / 1.5 = 0.2 about the centre 0.35 puts
    // the left edge at 0.25. The inverse ratio leads back.
    manager.zoomAboutPoint(300, 0, 600, 1.5);
    EXPECT_DOUBLE_EQ(manager.viewportWidth(), 0.2);
    EXPECT_DOUBLE_EQ(manager.viewportLeft(), 0.25);
    manager.zoomAboutPoint(300, 0, 600, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(manager.viewportWidth(), 0.3);
    EXPECT_DOUBLE_EQ(manager.viewportLeft(), 0.2);
}

TEST(ViewPortManager, ZoomAboutAPointCentresTheViewOnIt) {
    ViewPortManager manager = managerWith(0, 100, 0.2, 0.4);
    // Pixel 450 of 600 is at 0.75 of the view, position 0.2 + 0.3 = 0.5. That point becomes the
    // new centre, so the left edge goes to 0.4; it does not stay under the pointer as in
    // zoomKeepingPoint.
    EXPECT_TRUE(manager.zoomAboutPoint(450, 0, 600, 2.0));
    EXPECT_DOUBLE_EQ(manager.viewportWidth(), 0.2);
    EXPECT_DOUBLE_EQ(manager.viewportLeft() + 0.1, 0.2 + 0.75 * 0.4);
}

TEST(ViewPortManager, ZoomOutIsHeldByTheRange) {
    ViewPortManager whole = managerWith(0, 100, 0, 1);
    EXPECT_FALSE(whole.zoomAboutPoint(300, 0, 600, 2.0 / 3.0));
    EXPECT_EQ(whole.viewportLeft(), 0.0);
    EXPECT_EQ(whole.viewportWidth(), 1.0);

    ViewPortManager nearEnd = managerWith(0, 100, 0.7, 0.3);
    // The width grows to 0.45 about the centre 0.85, which would end at 1.075; the view is moved
    // back so that it ends at 1, hence the left edge 0.55.
    EXPECT_TRUE(nearEnd.zoomAboutPoint(300, 0, 600, 2.0 / 3.0));
    EXPECT_DOUBLE_EQ(nearEnd.viewportWidth(), 0.45);
    EXPECT_DOUBLE_EQ(nearEnd.viewportLeft(), 0.55);
}

TEST(ViewPortManager, WheelZoomKeepsTheValueUnderThePointer) {
    // The pointers include both edges of the plot. Even the wider view fits into the range for all
    // of them, for example 0.25 to 0.8 at pointer 600, so no limit disturbs the fixed point.
    for (const int pointer : {0, 137, 400, 600}) {
        for (const double ratio : {1.1, 1 / 1.1}) {
            SCOPED_TRACE(std::to_string(pointer) + " " + std::to_string(ratio));
            ViewPortManager manager = managerWith(0, 100, 0.3, 0.5);
            // Captures the manager by reference, so the second call reads the view after the zoom.
            const auto valueUnderPointer = [&] {
                return manager.valueAtViewportPosition(manager.viewportLeft() +
                                                       pointer / 600.0 * manager.viewportWidth());
            };
            const double before = valueUnderPointer();
            EXPECT_TRUE(manager.zoomKeepingPoint(pointer, 0, 600, ratio));
            EXPECT_DOUBLE_EQ(manager.viewportWidth(), 0.5 / ratio);
            EXPECT_NEAR(valueUnderPointer(), before, 1e-9);
        }
    }
}

TEST(ViewPortManager, WheelZoomStaysWithinTheLimits) {
    ViewPortManager manager = managerWith(0, 100, 0.45, 0.105);
    manager.setZoomInWidthLimit(0.1);
    // 0.105 / 1.1 is about 0.095, so the width stops at the limit; that is still a change and
    // returns true. The same step again changes nothing.
    EXPECT_TRUE(manager.zoomKeepingPoint(300, 0, 600, 1.1));
    EXPECT_DOUBLE_EQ(manager.viewportWidth(), 0.1);
    EXPECT_FALSE(manager.zoomKeepingPoint(300, 0, 600, 1.1));

    ViewPortManager whole = managerWith(0, 100, 0, 1);
    EXPECT_FALSE(whole.zoomKeepingPoint(100, 0, 600, 1 / 1.1));
    EXPECT_EQ(whole.viewportWidth(), 1.0);

    // Narrower than a limit that came later: forward does not widen it, backward brings it up.
    ViewPortManager narrow = managerWith(0, 100, 0.5, 0.05);
    narrow.setZoomInWidthLimit(0.1);
    EXPECT_FALSE(narrow.zoomKeepingPoint(300, 0, 600, 1.1));
    EXPECT_EQ(narrow.viewportWidth(), 0.05);
    // 0.05 * 1.1 = 0.055 is still below the limit, so the result is the limit itself.
    EXPECT_TRUE(narrow.zoomKeepingPoint(300, 0, 600, 1 / 1.1));
    EXPECT_DOUBLE_EQ(narrow.viewportWidth(), 0.1);
}

TEST(ViewPortManager, DragMovesTheViewAgainstThePointerWithinTheRange) {
    struct DragCase {
        const char* name;
        double pressLeft;
        int pixels;
        double expectedLeft;
    };
    for (const DragCase row :
         {DragCase{"RightMovesBack", 0.5, 50, 0.48}, DragCase{"LeftMovesOn", 0.5, -50, 0.52},
          DragCase{"StopsAtTheStart", 0.01, 100, 0.0}, DragCase{"StopsAtTheEnd", 0.79, -100, 0.8}}) {
        SCOPED_TRACE(row.name);
        ViewPortManager manager = managerWith(0, 100, row.pressLeft, 0.2);
        // 50 of 500 pixels are a tenth of the view, 0.1 * 0.2 = 0.02 of the range, and the view
        // moves against the drag: 0.5 becomes 0.48. The left edge is held between 0 and 1 - width,
        // so 0.79 + 0.04 stops at 0.8.
        EXPECT_TRUE(manager.dragTo(row.pressLeft, row.pixels, 500));
        EXPECT_DOUBLE_EQ(manager.viewportLeft(), row.expectedLeft);
        EXPECT_EQ(manager.viewportWidth(), 0.2);
    }
}

TEST(ViewPortManager, ValidateBringsWidthAndLeftIntoRange) {
    struct ValidateCase {
        const char* name;
        double left, width, expectedLeft, expectedWidth;
    };
    const double nan = std::nan("");
    // The left edge can be at most 1 - width, so it depends on the corrected width: 1.5 becomes 1,
    // which leaves only 0 for the left edge. A NaN width counts as the whole view, a NaN left edge
    // as the start, and a negative width becomes 0 with the left edge unchanged.
    for (const ValidateCase row :
         {ValidateCase{"InRange", 0.3, 0.5, 0.3, 0.5}, ValidateCase{"LeftPastTheEnd", 0.9, 0.2, 0.8, 0.2},
          ValidateCase{"NegativeLeft", -0.1, 0.2, 0.0, 0.2},
          ValidateCase{"WidthAboveOne", 0.3, 1.5, 0.0, 1.0},
          ValidateCase{"NegativeWidth", 0.3, -0.5, 0.3, 0.0}, ValidateCase{"NaNLeft", nan, 0.2, 0.0, 0.2},
          ValidateCase{"NaNWidth", 0.3, nan, 0.0, 1.0}}) {
        SCOPED_TRACE(row.name);
        ViewPortManager manager = managerWith(0, 100, row.left, row.width);
        manager.validate();
        EXPECT_DOUBLE_EQ(manager.viewportLeft(), row.expectedLeft);
        EXPECT_DOUBLE_EQ(manager.viewportWidth(), row.expectedWidth);
    }
}

TEST(ViewPortManager, ZoomInLimitStaysWithinTheZoomOutLimit) {
    ViewPortManager manager;
    manager.setZoomInWidthLimit(10.0 / 60.0);
    EXPECT_DOUBLE_EQ(manager.zoomInWidthLimit(), 10.0 / 60.0);
    // NaN is ignored and the previous limit stays, while infinity is treated as a very large
    // number and held at the zoom-out limit of 1.
    manager.setZoomInWidthLimit(std::nan(""));
    EXPECT_DOUBLE_EQ(manager.zoomInWidthLimit(), 10.0 / 60.0);
    manager.setZoomInWidthLimit(std::numeric_limits<double>::infinity());
    EXPECT_EQ(manager.zoomInWidthLimit(), 1.0);
    manager.setZoomInWidthLimit(-1.0);
    EXPECT_EQ(manager.zoomInWidthLimit(), 0.0);
}

} // namespace

// A view of 60 s over a plot 960 pixels wide: a pixel is 1/16 s, exact in binary.
TEST(ViewPortManager, FollowingMovesTheStartByWholePixelsAsFewAsReachTheValue) {
    struct Case {
        const char* what;
        int plotPixels;
        double value;
        double start;
    };
    const Case cases[] = {
        {"inside the view: no move", 960, 99.0, 40.0},
        {"at the end: no move", 960, 100.0, 40.0},
        {"a hair past the end: one pixel", 960, 100.001, 40.0625},
        {"exactly three pixels", 960, 100.1875, 40.1875},
        {"just over three pixels: four", 960, 100.19, 40.25},
        {"pixels unknown: exactly", 0, 100.19, 40.19},
    };
    for (const Case& next : cases) {
        SCOPED_TRACE(next.what);
        ViewPortManager viewport;
        viewport.updateFullRange(0.0, 200.0);
        // The fractions 0.2 and 0.3 of 0..200 make the view 40..100. A value of 100.19 lies 3.04
        // pixels past the end, so the start moves by 4 * 0.0625 = 0.25. With zero plot pixels
        // there is no pixel size, and the start moves by exactly 0.19.
        viewport.setViewportLeft(0.2);
        viewport.setViewportWidth(0.3);
        viewport.setPlotPixels(next.plotPixels);
        EXPECT_NEAR(viewport.followingStart(next.value), next.start, 1e-9);
    }
}
