#pragma once

#include <QRect>
#include <optional>

class XYChart;

// Where the picture of one chart can differ from the picture of another, both laid out: the
// columns about the points that differ, and of them the rows that the points there reach, when
// nothing else differs (size, plot area, colours, axes and their scales, the layers and how they
// look). A chart that follows a run in a fixed view differs from the previous one only at its
// newest points.
//
// An empty rectangle when the two pictures are the same; nullopt when the charts differ in more
// than their points, so that all of the picture must be drawn.
std::optional<QRect> changedArea(const XYChart& before, const XYChart& after);
