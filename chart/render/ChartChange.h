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

// How the picture of one chart becomes the picture of another by moving it, both laid out: the
// charts differ only in points and in an x axis moved on by a whole number of pixels, less than
// the plot area's width, over the same span (a view that follows a run). The plot area of the
// picture then moves left by `pixels`, and what differs from the moved picture lies in the columns
// from firstChanged on: the newest points, and the strip the move uncovers. Along the left edge,
// where the drawing was cut off before, what a point draws reaches `reach` columns into the plot.
struct PictureMove {
    int pixels = 0;
    int firstChanged = 0;
    int reach = 0;
};
std::optional<PictureMove> pictureMove(const XYChart& before, const XYChart& after);
