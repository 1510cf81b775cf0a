#include "chart/render/ImageMemory.h"

#include "chart/render/ChartFont.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace {
constexpr std::size_t HugePage = std::size_t(2) << 20;

std::size_t roundedUp(std::size_t bytes, std::size_t to) {
    return (bytes + to - 1) / to * to;
}

// A mapping of length bytes at an address that is a multiple of a huge page: mapped a huge page
// longer, and what lies before and after the aligned part given back.
uchar* mapAligned(std::size_t length) {
    const std::size_t mapped = length + HugePage;
    void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        throw std::bad_alloc();
    }
    auto* const first = static_cast<uchar*>(start);
    auto* const aligned =
        reinterpret_cast<uchar*>(roundedUp(reinterpret_cast<std::uintptr_t>(first), HugePage));
    if (aligned != first) {
        munmap(first, std::size_t(aligned - first));
    }
    const std::size_t after = mapped - std::size_t(aligned - first) - length;
    if (after > 0) {
        munmap(aligned + length, after);
    }
    madvise(aligned, length, MADV_HUGEPAGE);
    return aligned;
}
} // namespace

namespace ImageMemory {
std::shared_ptr<uchar[]> allocate(std::size_t bytes) {
    // Small images are not worth a huge page, nor the system calls.
    if (bytes < HugePage) {
        return std::shared_ptr<uchar[]>(new uchar[std::max<std::size_t>(bytes, 1)]);
    }
    const std::size_t length = roundedUp(bytes, HugePage);
    return std::shared_ptr<uchar[]>(mapAligned(length), [length](uchar* pixels) { munmap(pixels, length); });
}

QImage image(int width, int height) {
    const qsizetype bytesPerLine = qsizetype(width) * qsizetype(sizeof(QRgb));
    std::shared_ptr<uchar[]> memory = allocate(std::size_t(bytesPerLine) * std::size_t(height));
    uchar* const pixels = memory.get();
    return imageOn(std::move(memory), pixels, width, height, bytesPerLine);
}

QImage imageOn(std::shared_ptr<uchar[]> memory, uchar* pixels, int width, int height,
               qsizetype bytesPerLine) {
    auto* holder = new std::shared_ptr<uchar[]>(std::move(memory));
    QImage image(
        pixels, width, height, bytesPerLine, QImage::Format_ARGB32_Premultiplied,
        [](void* held) { delete static_cast<std::shared_ptr<uchar[]>*>(held); }, holder);
    if (image.isNull()) {
        // An image that could not be made does not call its cleanup.
        delete holder;
        return image;
    }
    image.setDotsPerMeterX(ChartFont::DotsPerMeter);
    image.setDotsPerMeterY(ChartFont::DotsPerMeter);
    return image;
}
} // namespace ImageMemory
