#pragma once

#include <algorithm>

// The visible x interval of the chart (id "x", seconds) as two fractions of the full x range:
// viewport left and viewport width. A ViewFollower moves the full range and the view along with
// a run's data; the viewer control and the dialog zoom and scroll it. Plain C++, no Qt.
//
// Forward and inverse transforms come in pairs: valueAtViewportPosition maps a fraction to an
// x value, viewportPositionOfValue maps it back.
//
// Only the horizontal direction is kept: the chart never zooms or scrolls vertically.
class ViewPortManager {
public:
    // Full range; reads 0..0 until first set.
    double fullRangeMinimum() const { return rangeMinimum; }
    double fullRangeMaximum() const { return rangeMaximum; }

    double viewportLeft() const { return left; }   // initially 0
    double viewportWidth() const { return width; } // initially 1
    // Not clamped until validate() (the viewer's update request validates).
    void setViewportLeft(double newLeft) { left = newLeft; }
    void setViewportWidth(double newWidth) { width = newWidth; }

    double zoomInWidthLimit() const { return zoomInLimit; } // initially 0.01
    // Kept within 0 .. the zoom-out limit, so that a full range shorter than the wanted span
    // (10 s of a 5 s range gives 2) cannot ask for a view wider than the range. NaN is ignored.
    void setZoomInWidthLimit(double limit);
    double zoomOutWidthLimit() const { return zoomOutLimit; } // 1

    // minimum + (maximum - minimum) * position; the minimum when the range is empty.
    double valueAtViewportPosition(double position) const;
    // (value - minimum) / (maximum - minimum); 0 when the range is empty, where every position
    // shows the minimum.
    double viewportPositionOfValue(double value) const;

    // The x values at the view's left and right edges.
    double viewStart() const { return valueAtViewportPosition(left); }
    double viewEnd() const { return valueAtViewportPosition(left + width); }
    // How many seconds the view spans; 0 until a range is set.
    double viewSpan() const { return width * (rangeMaximum - rangeMinimum); }

    // Sets a new full range, keeping the visible x values where they fit; returns "scale
    // changed". A range with an infinite or NaN end is refused (nothing changes, false).
    bool updateFullRange(double minimum, double maximum);

    // Zooms the width by 1/ratio and centres the view on the x value under plotX (pixels inside
    // a plot area that starts at plotLeft and is plotWidth wide), within the width limits;
    // returns whether the view changed. A view already at the zoom-in limit zooms in no further.
    bool zoomAboutPoint(int plotX, int plotLeft, int plotWidth, double ratio);

    // Zooms the width by 1/ratio so that the x value under plotX stays under it (the mouse
    // wheel), within the width limits, then validates; returns whether the view changed. A view
    // already at the zoom-in limit zooms in no further.
    bool zoomKeepingPoint(int plotX, int plotLeft, int plotWidth, double ratio);

    // Scrolls so that the view's left is pressLeft moved by the pixel distance dragged, the
    // content following the pointer; kept within 0 .. 1 - width. Returns whether it changed.
    bool dragTo(double pressLeft, int pixelsMoved, int plotWidth);

    // Keeps the width and moves the view so that it ends at value, or starts at the range's start
    // when value lies less than a width after it: the newest data at the right edge, or the
    // beginning of the data at the left edge while they do not fill a view yet.
    void anchorAtValue(double value);

    // Whether the view shows value at its right edge or before it, within a millisecond of
    // rounding: a view that does so for the newest sample follows the run.
    bool reachesValue(double value) const {
        // Written so that a NaN on either side means "no".
        return viewEnd() + 0.001 >= value;
    }

    // The pixel columns of the plot the view is drawn on, between its left and right pixel; 0
    // while unknown.
    int plotPixels() const { return pixels; }
    void setPlotPixels(int plotPixels) { pixels = std::max(plotPixels, 0); }

    // Where the view starts when it follows value, the newest sample, to its right end: the
    // current start moved on by whole pixel columns of the plot, as few as bring the end to value
    // or past it, so that a picture already drawn can move by whole pixels; exactly value less the
    // view's span while the plot's columns are unknown. The current start when the view reaches
    // value already.
    double followingStart(double value) const;

    // Width into 0..1, left into 0..1 - width. A NaN width becomes 1 and a NaN left 0, so that a
    // bad calculation upstream cannot leave the chart without a view.
    void validate();

private:
    // Fraction of the plot width at which pixel plotX lies; the middle for an empty plot area.
    static double plotFraction(int plotX, int plotLeft, int plotWidth);
    // The width is at or below the zoom-in limit, within rounding.
    bool atZoomInLimit() const;
    // Width brought into the zoom limits.
    double limitedWidth(double requestedWidth) const;

    double rangeMinimum = 0.0;
    double rangeMaximum = 0.0;
    double left = 0.0;
    double width = 1.0;
    double zoomInLimit = 0.01;
    double zoomOutLimit = 1.0;
    int pixels = 0;
};
