#include "chart/render/ImageMemory.h"

#include "chart/render/ChartFont.h"

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {
constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;

// Null also leaves remainder 0, so the chart-sized test asserts isNull() before it relies on this.
bool startsOnAHugePage(const void* pixels) {
    return reinterpret_cast<std::uintptr_t>(pixels) % HugePage == 0;
}

TEST(ImageMemory, AChartSizedImageStartsOnAHugePageAndIsSharedAndDetachedAsAnyImage) {
    QImage image = ImageMemory::image(1920, 1080);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1920, 1080));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.bytesPerLine(), 1920 * 4);
    EXPECT_EQ(image.dotsPerMeterX(), ChartFont::DotsPerMeter);
    EXPECT_EQ(image.dotsPerMeterY(), ChartFont::DotsPerMeter);
    EXPECT_TRUE(startsOnAHugePage(image.constBits()));

    // Every pixel is writable, to the last row's end.
    image.fill(0xFF112233);
    EXPECT_EQ(image.pixel(1919, 1079), 0xFF112233u);

    // A copy shares the pixels; drawing into the original leaves the copy as it was, and the copy
    // keeps its memory after the original is gone.
    QImage copy = image;
    // constBits() reads the address without detaching; bits() would first give the image pixels of
    // its own, and the addresses would differ.
    EXPECT_EQ(copy.constBits(), image.constBits());
    image.setPixel(5, 7, 0xFFFF0000);
    EXPECT_NE(copy.constBits(), image.constBits());
    EXPECT_EQ(copy.pixel(5, 7), 0xFF112233u);
    EXPECT_EQ(image.pixel(5, 7), 0xFFFF0000u);
    image = QImage();
    copy.setPixel(1919, 1079, 0xFF00FF00);
    EXPECT_EQ(copy.pixel(1919, 1079), 0xFF00FF00u);
    EXPECT_EQ(copy.pixel(0, 0), 0xFF112233u);
}

// The kernel's flags of the mapping that holds address, from /proc/self/smaps ("rd wr mr mw me
// ac hg" and the like); empty when no mapping holds it.
std::string mappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line.substr(8) + " ";
        }
    }
    return {};
}

// The pixels of a chart-sized image are advised to the kernel for huge pages, so that drawing
// into them walks a few page-table entries instead of hundreds.
TEST(ImageMemory, AChartSizedImageIsAdvisedForHugePages) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    }
    const QImage image = ImageMemory::image(1920, 1080);
    ASSERT_FALSE(image.isNull());
    const std::string flags = mappingFlags(image.constBits());
    ASSERT_FALSE(flags.empty()) << "no mapping in /proc/self/smaps holds the pixels";
    EXPECT_NE(flags.find(" hg "), std::string::npos) << "VmFlags:" << flags;
}

TEST(ImageMemory, SmallImagesAndOddSizesAreWholeImages) {
    for (const QSize size : {QSize(1, 1), QSize(13, 7), QSize(1021, 1031)}) {
        SCOPED_TRACE(size.width());
        QImage image = ImageMemory::image(size.width(), size.height());
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), size);
        image.fill(0xFF445566);
        EXPECT_EQ(image.pixel(size.width() - 1, size.height() - 1), 0xFF445566u);
    }
    // The extra byte makes the size 6,291,457, so the last index, 6,291,456, is the first byte
    // past three whole huge pages.
    const std::shared_ptr<uchar[]> memory = ImageMemory::allocate(3 * HugePage + 1);
    EXPECT_TRUE(startsOnAHugePage(memory.get()));
    memory[3 * HugePage] = 1;
    EXPECT_EQ(memory[3 * HugePage], 1);
}
} // namespace
