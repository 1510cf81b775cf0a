#pragma once

#include <QRect>
#include <algorithm>

// The painter hands a fill or image copy of more than a few dozen rows to its thread pool and
// waits for it. For a narrow, tall area (a column of a gradient, a strip of new points, a cursor's
// line) that hand-over costs more than the pixels: such areas are painted in bands short enough
// to stay on this thread. paint(band) is called for each band of area, top to bottom.
template <typename Paint> void forEachPainterBand(const QRect& area, Paint&& paint) {
    constexpr int BandRows = 64;
    for (int top = area.top(); top <= area.bottom(); top += BandRows) {
        paint(QRect(area.left(), top, area.width(), std::min(BandRows, area.bottom() - top + 1)));
    }
}
