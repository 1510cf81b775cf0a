#pragma once

#include <QImage>
#include <cstddef>
#include <memory>

// The pixels of chart images, in huge pages where the system gives them.
//
// A chart is often walked down its columns: a cursor's line drawn and cleared, the strip of new
// points, the narrow parts copied onto the window. A row of a 1920-pixel image is 7.5 KB, so each
// row of a column lies on a 4 KB page of its own and costs a miss of the address translation
// cache; three such columns a refresh cost more than the pixels they hold. An image in 2 MB pages
// crosses four of them.
namespace ImageMemory {
// At least bytes of memory, not cleared, aligned to a huge page and advised to be backed by them.
// Where huge pages are off, it is plain memory all the same.
std::shared_ptr<uchar[]> allocate(std::size_t bytes);

// An image of this size in the chart format on such memory, its pixels not cleared, at the
// chart's resolution. Copies of it share the memory as they share any image's; the memory goes
// with the last of them.
QImage image(int width, int height);

// An image in the chart format, at the chart's resolution, whose pixels lie in memory from pixels
// on, rows bytesPerLine apart. It and every copy of it hold the memory, which goes with the last.
QImage imageOn(std::shared_ptr<uchar[]> memory, uchar* pixels, int width, int height, qsizetype bytesPerLine);
} // namespace ImageMemory
