#pragma once

#include <climits>
#include <cmath>

// Maps axis values to pixel positions and back. The pixel ends may run either way (a y axis grows
// upwards on screen), and an empty value range maps everything to the low pixel end.
struct LinearTransform {
    double valueLow = 0.0;
    double valueHigh = 1.0;
    double pixelLow = 0.0;
    double pixelHigh = 1.0;

    double toPixel(double value) const {
        if (valueHigh == valueLow) {
            return pixelLow;
        }
        return pixelLow + (value - valueLow) * (pixelHigh - pixelLow) / (valueHigh - valueLow);
    }

    double toValue(double pixel) const {
        if (pixelHigh == pixelLow) {
            return valueLow;
        }
        return valueLow + (pixel - pixelLow) * (valueHigh - valueLow) / (pixelHigh - pixelLow);
    }

    bool operator==(const LinearTransform&) const = default;
};

// The smallest integer + 1: the pixel of a value that has no position, left of or above
// everything the chart draws.
inline constexpr int NoPixel = INT_MIN + 1;

// floor(position + 0.5), kept inside int; NaN and infinities have no pixel.
inline int roundedPixel(double position) {
    if (!std::isfinite(position)) {
        return position > 0 ? INT_MAX : NoPixel;
    }
    const double rounded = std::floor(position + 0.5);
    if (rounded <= double(NoPixel)) {
        return NoPixel;
    }
    if (rounded >= double(INT_MAX)) {
        return INT_MAX;
    }
    return int(rounded);
}
