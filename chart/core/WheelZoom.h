#pragma once

// The zoom ratio of one wheel event. A wheel notch is 120 units of angle delta and zooms by
// stepRatio; finer wheels and touchpads send smaller deltas, which zoom by the matching fraction
// of a step, so that the events of one gesture multiply to stepRatio ^ (their sum / 120).
// Forward (positive) zooms in: a ratio above 1 narrows the view.
double wheelZoomRatio(double stepRatio, int angleDelta);
