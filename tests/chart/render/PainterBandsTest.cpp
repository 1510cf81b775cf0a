#include "chart/render/PainterBands.h"

#include <QRect>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {
// The painter hands more than about a hundred rows of its device to its thread pool: every band
// must stay within 64 rows of the device, whatever its pixel ratio, and the bands must cover the
// area exactly, top to bottom.
TEST(PainterBands, EachBandStaysWithinSixtyFourRowsOfTheDeviceAndTheBandsTileTheArea) {
    const QRect area(7, 3, 5, 1000);
    for (const double ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        std::vector<QRect> bands;
        forEachPainterBand(
            area, [&](const QRect& band) { bands.push_back(band); }, ratio);
        ASSERT_FALSE(bands.empty());
        int next = area.top();
        for (const QRect& band : bands) {
            EXPECT_EQ(band.left(), area.left());
            EXPECT_EQ(band.width(), area.width());
            EXPECT_EQ(band.top(), next);
            EXPECT_LE(std::ceil(band.height() * ratio), 64.0);
            next = band.bottom() + 1;
        }
        EXPECT_EQ(next, area.bottom() + 1);
        // Not cut finer than it needs: all but the last band fill most of the 64 rows.
        EXPECT_GE(bands.front().height() * ratio, 60.0);
    }
}
} // namespace
