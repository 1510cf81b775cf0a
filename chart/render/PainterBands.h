#pragma once

#include <QRect>
#include <algorithm>

// The painter hands a fill or image copy of more than about a hundred rows of the device to its
// thread pool and waits for it. For a narrow, tall area (a column of a gradient, a strip of new
// points, a cursor's line) that hand-over costs more than the pixels: such areas are painted in
// bands short enough to stay on this thread. paint(band) is called for each band of area (in the
// painter's coordinates), top to bottom. On a device of a higher pixel ratio a band covers as many
// rows of the device as ever, and so fewer of the painter's.
template <typename Paint>
void forEachPainterBand(const QRect& area, Paint&& paint, double devicePixelRatio = 1.0) {
    constexpr int BandDeviceRows = 64;
    const int bandRows = std::max(1, int(BandDeviceRows / std::max(1.0, devicePixelRatio)));
    for (int top = area.top(); top <= area.bottom(); top += bandRows) {
        paint(QRect(area.left(), top, area.width(), std::min(bandRows, area.bottom() - top + 1)));
    }
}
