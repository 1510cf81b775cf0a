#pragma once

// CONTRACT: the public surface that the refresh cycle, the viewer control and the dialog use.
// The chart kit's implementation fills it in and may add members; keep these names and meanings.
//
// The visible x interval as fractions of the full x range (id "x", seconds). Plain C++.
class ViewPortManager {
public:
    // Full range; reads 0..0 until first set.
    double fullRangeMinimum() const;
    double fullRangeMaximum() const;

    double viewportLeft() const;  // initially 0
    double viewportWidth() const; // initially 1
    // Not clamped until validate() (the viewer's update request validates).
    void setViewportLeft(double left);
    void setViewportWidth(double width);

    double zoomInWidthLimit() const; // initially 0.01
    void setZoomInWidthLimit(double limit);
    double zoomOutWidthLimit() const; // 1

    // minimum + (maximum - minimum) * position; the minimum when the range is empty.
    double valueAtViewportPosition(double position) const;
    // (value - minimum) / (maximum - minimum).
    double viewportPositionOfValue(double value) const;

    // Sets a new full range, keeping the visible x values where they fit; returns "scale changed".
    bool updateFullRange(double minimum, double maximum);

    // Zooms the width by 1/ratio about the x value under plotX (pixels inside a plot area that
    // starts at plotLeft and is plotWidth wide), within the width limits; returns whether it changed.
    bool zoomAboutPoint(int plotX, int plotLeft, int plotWidth, double ratio);

    // Width into 0..1, left into 0..1 - width.
    void validate();
};
