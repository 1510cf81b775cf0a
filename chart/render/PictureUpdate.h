#pragma once

#include <QRect>
#include <QRegion>

// What drawing a chart over the picture of another changed in that picture: first the plot area's
// pixels moved left by `moved` columns (those that the move uncovers held the old ones), then the
// parts in `drawn` were drawn anew.
struct PictureUpdate {
    QRegion drawn;
    int moved = 0;
    QRect movedArea;
};
