#include "chart/core/ViewPortManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The view follower recomputes the zoom-in limit from the range on every tick while the full-range
// update recomputes the width from positions; the two can differ in the last bits for the same
// span in seconds. A width within this relative distance of the limit counts as at the limit.
constexpr double LimitTolerance = 1e-9;

} // namespace

void ViewPortManager::setZoomInWidthLimit(double limit) {
    if (std::isnan(limit)) {
        return;
    }
    zoomInLimit = std::clamp(limit, 0.0, zoomOutLimit);
}

double ViewPortManager::valueAtViewportPosition(double position) const {
    if (rangeMaximum == rangeMinimum) {
        return rangeMinimum;
    }
    return rangeMinimum + (rangeMaximum - rangeMinimum) * position;
}

double ViewPortManager::viewportPositionOfValue(double value) const {
    if (rangeMaximum == rangeMinimum) {
        return 0.0;
    }
    return (value - rangeMinimum) / (rangeMaximum - rangeMinimum);
}

double ViewPortManager::followingStart(double value) const {
    const double start = viewStart();
    const double span = viewEnd() - start;
    const double behind = value - (start + span);
    if (!(behind > 0.0)) {
        return start;
    }
    if (pixels == 0 || !(span > 0.0)) {
        return value - span;
    }
    const double pixel = span / pixels;
    return start + std::ceil(behind / pixel) * pixel;
}

bool ViewPortManager::updateFullRange(double minimum, double maximum) {
    if (!std::isfinite(minimum) || !std::isfinite(maximum)) {
        return false;
    }
    if (minimum == rangeMinimum && maximum == rangeMaximum) {
        return false;
    }
    const double visibleLeftValue = viewStart();
    const double visibleRightValue = viewEnd();
    const bool oldRangeEmpty = rangeMinimum == rangeMaximum;
    rangeMinimum = minimum;
    rangeMaximum = maximum;
    // Neither an empty old range nor an empty new one says which values the view shows, so the
    // fractions are all there is to keep.
    if (oldRangeEmpty || minimum == maximum) {
        return true;
    }

    double a = viewportPositionOfValue(visibleLeftValue);
    double b = viewportPositionOfValue(visibleRightValue);
    if (a > b) {
        std::swap(a, b);
    }
    // The fractions change in every case, so that the view shows the same x values; the scale
    // counts as changed only when the view had to be fitted into the new range.
    bool fitted = true;
    if (a <= 0.0 && b >= 1.0) {
        a = 0.0;
        b = 1.0;
    } else if (a < 0.0) {
        // The view keeps its width where the new range allows.
        b = std::min(b - a, 1.0);
        a = 0.0;
    } else if (b > 1.0) {
        a = std::max(a + 1.0 - b, 0.0);
        b = 1.0;
    } else {
        fitted = false;
    }
    left = a;
    width = b - a;
    return fitted;
}

double ViewPortManager::plotFraction(int plotX, int plotLeft, int plotWidth) {
    if (plotWidth <= 0) {
        return 0.5;
    }
    return static_cast<double>(plotX - plotLeft) / plotWidth;
}

bool ViewPortManager::atZoomInLimit() const {
    return width <= zoomInLimit * (1.0 + LimitTolerance);
}

double ViewPortManager::limitedWidth(double requestedWidth) const {
    return std::clamp(requestedWidth, zoomInLimit, zoomOutLimit);
}

bool ViewPortManager::zoomAboutPoint(int plotX, int plotLeft, int plotWidth, double ratio) {
    if (!(ratio > 0.0) || !std::isfinite(ratio)) {
        return false;
    }
    const double requestedWidth = width / ratio;
    if (requestedWidth < width && atZoomInLimit()) {
        return false;
    }
    double newLeft = left + plotFraction(plotX, plotLeft, plotWidth) * width - requestedWidth / 2.0;
    const double newWidth = limitedWidth(requestedWidth);
    // Half the correction on each side keeps the centre where it was asked for.
    newLeft -= (newWidth - requestedWidth) / 2.0;
    newLeft = std::clamp(newLeft, 0.0, std::max(0.0, 1.0 - newWidth));

    const bool changed = newLeft != left || newWidth != width;
    left = newLeft;
    width = newWidth;
    return changed;
}

bool ViewPortManager::zoomKeepingPoint(int plotX, int plotLeft, int plotWidth, double ratio) {
    if (!(ratio > 0.0) || !std::isfinite(ratio)) {
        return false;
    }
    // Like the zoom commands, a view at or below the zoom-in limit zooms in no further; bringing
    // it into the limits would widen it, the opposite of what the wheel was turned for.
    if (ratio > 1.0 && atZoomInLimit()) {
        return false;
    }
    const double oldLeft = left;
    const double oldWidth = width;
    const double newWidth = limitedWidth(width / ratio);
    left += plotFraction(plotX, plotLeft, plotWidth) * (oldWidth - newWidth);
    width = newWidth;
    validate();
    return left != oldLeft || width != oldWidth;
}

bool ViewPortManager::dragTo(double pressLeft, int pixelsMoved, int plotWidth) {
    if (plotWidth <= 0) {
        return false;
    }
    const double oldLeft = left;
    left = std::clamp(pressLeft - static_cast<double>(pixelsMoved) * width / plotWidth, 0.0,
                      std::max(0.0, 1.0 - width));
    return left != oldLeft;
}

void ViewPortManager::anchorAtValue(double value) {
    const double position = viewportPositionOfValue(value);
    if (std::isfinite(position)) {
        left = std::clamp(position - width, 0.0, std::max(0.0, 1.0 - width));
    }
}

void ViewPortManager::validate() {
    width = std::isnan(width) ? 1.0 : std::clamp(width, 0.0, 1.0);
    left = std::isnan(left) ? 0.0 : std::clamp(left, 0.0, 1.0 - width);
}
