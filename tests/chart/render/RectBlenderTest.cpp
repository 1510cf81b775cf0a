#include "chart/render/RectBlender.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One queued fill: rectangles in a colour, or the first column spread over an area.
struct QueuedFill {
    std::vector<QRect> rects;
    Colour colour = ChartColour::Black;
    bool extendsFirstColumn = false;
};

// Every pixel differs from the one beside it; each run of rowsAlike rows is alike.
QImage startingImage(int rowsAlike) {
    QImage image(97, 61, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(4 * (y / rowsAlike), 2 * x, 200));
        }
    }
    return image;
}

void queue(RectBlender& blender, const QueuedFill& fill) {
    if (fill.extendsFirstColumn) {
        blender.extendFirstColumn(fill.rects.front());
    } else {
        blender.fill(fill.rects, fill.colour);
    }
}

enum class Flush { AfterEachFill, OnlyAtTheEnd };

// The fills drawn through one blender, flushed after each of them or only by its destructor.
QImage drawn(const std::vector<QueuedFill>& fills, const QRect& clip, Flush flush, int rowsAlike) {
    QImage image = startingImage(rowsAlike);
    {
        RectBlender blender(image);
        blender.setClip(clip);
        for (const QueuedFill& fill : fills) {
            queue(blender, fill);
            if (flush == Flush::AfterEachFill) {
                blender.flush();
            }
        }
    }
    return image;
}

// The same fills, each drawn at once by the painter, the first column spread pixel by pixel.
QImage painted(const std::vector<QueuedFill>& fills, const QRect& clip, int rowsAlike) {
    QImage image = startingImage(rowsAlike);
    for (const QueuedFill& fill : fills) {
        if (fill.extendsFirstColumn) {
            const QRect area = fill.rects.front().intersected(image.rect());
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left() + 1; x <= area.right(); ++x) {
                    image.setPixel(x, y, image.pixel(area.left(), y));
                }
            }
            continue;
        }
        QPainter painter(&image);
        painter.setClipRect(clip);
        for (const QRect& rect : fill.rects) {
            painter.fillRect(rect, ChartColour::toQColor(fill.colour));
        }
    }
    return image;
}

struct Pseudorandom {
    std::uint32_t state = 7;
    int below(int limit) {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % std::uint32_t(limit));
    }
};

// Thin tall columns that overlap each other, short rows, squares, some reaching past the image.
std::vector<QRect> scatteredRects(Pseudorandom& random, int count) {
    std::vector<QRect> rects;
    for (int i = 0; i < count; ++i) {
        switch (random.below(3)) {
        case 0:
            rects.emplace_back(random.below(100) - 2, random.below(30), 1 + random.below(2),
                               10 + random.below(50));
            break;
        case 1:
            rects.emplace_back(random.below(60), random.below(64) - 2, 10 + random.below(50), 1);
            break;
        default:
            rects.emplace_back(random.below(90), random.below(55), 1 + random.below(8), 1 + random.below(8));
            break;
        }
    }
    return rects;
}

void expectPictureOfFillsDrawnOneAfterAnother(const std::vector<QueuedFill>& fills, int rowsAlike) {
    for (const QRect& clip : {QRect(0, 0, 97, 61), QRect(5, 7, 70, 40)}) {
        SCOPED_TRACE(clip.width());
        const QImage expected = painted(fills, clip, rowsAlike);
        ASSERT_NE(expected, startingImage(rowsAlike));
        for (const Flush flush : {Flush::AfterEachFill, Flush::OnlyAtTheEnd}) {
            SCOPED_TRACE(flush == Flush::AfterEachFill ? "flushed after each fill" : "flushed at the end");
            const QImage actual = drawn(fills, clip, flush, rowsAlike);
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x) {
                    ASSERT_EQ(actual.pixel(x, y), expected.pixel(x, y)) << "at " << x << "," << y;
                }
            }
        }
    }
}

const Colour halfRed = 0x80FF0000;
const Colour faintBlue = 0xC00000FF;
const Colour green = 0x00008800;

} // namespace

// The blender draws what the painter draws, however its fills are queued: layers in order, a pixel
// under several rectangles of one fill blended (or filled) once for each, consecutive fills of one
// colour (joined into one layer) and spreading the first column, clipped.
TEST(RectBlenderTest, QueuedFillsGiveThePictureOfFillsDrawnOneAfterAnother) {
    Pseudorandom random;
    const std::vector<QueuedFill> fills = {
        {{QRect(3, 2, 80, 50)}, 0, true},
        {scatteredRects(random, 40), halfRed},
        {scatteredRects(random, 40), halfRed},
        {scatteredRects(random, 60), green},
        {scatteredRects(random, 60), faintBlue},
        {{QRect(10, 5, 30, 20)}, 0, true},
        {scatteredRects(random, 60), halfRed},
        {{QRect(0, 0, 5, 5), QRect(2, 2, 5, 5), QRect(3, 3, 1, 1)}, faintBlue},
    };
    expectPictureOfFillsDrawnOneAfterAnother(fills, 1);
}

// Under a first column spread over all rectangles, a row like the one above is copied from it
// except where rectangles start or end. Rows alike come in runs of six here, and rectangles of
// every kind start and end among them: narrow and wide, opaque and blended, over each other.
// Opaque ones are as wide as the narrowest filled alone and a column either side of it, with
// rectangles of later fills starting and ending over them. Between the runs the first pixel
// changes: those rows are copied too, but for the columns that no opaque rectangle covers.
TEST(RectBlenderTest, RowsLikeTheRowAboveGiveThePictureOfFillsDrawnOneAfterAnother) {
    Pseudorandom random;
    const std::vector<QueuedFill> fills = {
        {{QRect(0, 0, 97, 61)}, 0, true},
        {scatteredRects(random, 12), halfRed},
        {{QRect(20, 10, 30, 25), QRect(60, 30, 20, 20)}, green},
        {{QRect(2, 3, 8, 40), QRect(40, 5, 9, 40), QRect(84, 4, 10, 40)}, green},
        {{QRect(4, 13, 1, 9), QRect(44, 15, 1, 9), QRect(88, 14, 1, 9)}, faintBlue},
        {scatteredRects(random, 12), green},
        {{QRect(15, 20, 40, 30)}, faintBlue},
        {scatteredRects(random, 12), faintBlue},
    };
    expectPictureOfFillsDrawnOneAfterAnother(fills, 6);
}

// A pixel under two rectangles of one half-transparent fill is blended twice; one under a single
// rectangle once; the clip keeps the rest as it was.
TEST(RectBlenderTest, OverlapBlendsOnceForEachRectangle) {
    QImage image(8, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgb(255, 255, 255));
    {
        RectBlender blender(image);
        blender.setClip(QRect(0, 0, 6, 1));
        blender.fill({QRect(1, 0, 2, 1), QRect(2, 0, 6, 1)}, 0x80000000);
    }
    EXPECT_EQ(qRed(image.pixel(0, 0)), 255);
    const int once = qRed(image.pixel(1, 0));
    const int twice = qRed(image.pixel(2, 0));
    EXPECT_NEAR(once, 127, 1);
    EXPECT_NEAR(twice, 63, 1);
    EXPECT_EQ(qRed(image.pixel(5, 0)), once);
    EXPECT_EQ(qRed(image.pixel(6, 0)), 255);
}

// Rows may be copied from the row above only below the first row of the spread area: its first
// row has none above it to copy, even when its first pixel matches the starting state (transparent
// black). The image lies one row into a buffer whose row above it is red, so a row taken from
// above shows.
TEST(RectBlenderTest, FirstRowOfAnAreaAtTheTopIsFilledNotCopied) {
    constexpr int width = 40;
    constexpr int height = 6;
    std::vector<std::uint32_t> buffer(std::size_t(width * (height + 1)), 0);
    std::fill_n(buffer.begin(), width, 0xFFFF0000u);
    QImage image(reinterpret_cast<uchar*>(buffer.data() + width), width, height, width * 4,
                 QImage::Format_ARGB32_Premultiplied);
    const std::vector<QueuedFill> fills = {{{QRect(0, 0, width, height)}, 0, true},
                                           {{QRect(10, 0, 1, 3), QRect(20, 2, 2, 4)}, green}};
    {
        RectBlender blender(image);
        for (const QueuedFill& fill : fills) {
            queue(blender, fill);
        }
    }
    QImage expected(width, height, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.fillRect(QRect(10, 0, 1, 3), ChartColour::toQColor(green));
        painter.fillRect(QRect(20, 2, 2, 4), ChartColour::toQColor(green));
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(image.pixel(x, y), expected.pixel(x, y)) << "at " << x << "," << y;
        }
    }
}
