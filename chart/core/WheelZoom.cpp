/*
 * Turns wheel movement into a zoom factor; no movement gives 1.
 */
#include "chart/core/WheelZoom.h"

#include <cmath>

double wheelZoomRatio(double stepRatio, int angleDelta) {
    constexpr double UnitsPerNotch = 120.0;
    return std::pow(stepRatio, angleDelta / UnitsPerNotch);
}
