#include "chart/core/ViewFollower.h"

#include "chart/core/ViewPortManager.h"

#include <algorithm>

bool ViewFollower::samplesAdded(double firstTime, double newestTime, bool firstOfRun) {
    const bool follow = !firstOfRun && newest_ && viewport_.reachesValue(*newest_);
    newest_ = newestTime;
    // The view of the run before, in seconds; 0 before the first run, when no range was set.
    const double viewSeconds = viewport_.viewSpan();

    // The whole run: what the series no longer holds, the run's history shows.
    const double initialRange = initialRangeSeconds;
    const double first = firstTime < initialRange / 100.0 ? 0.0 : firstTime;
    const double last = newestTime;
    const double span = last - first;
    double end = span < initialRange ? first + initialRange : last;
    // Once the plot's pixel columns are known, a view that follows moves by whole columns, so that
    // the picture already drawn moves with it: it may end up to a column after the newest sample,
    // and the range reaches as far.
    std::optional<double> followingStart;
    if (follow && viewport_.plotPixels() > 0 && viewSeconds > 0) {
        const double start = viewport_.followingStart(last);
        if (start != viewport_.viewStart()) {
            followingStart = start;
            end = std::max(end, start + viewSeconds);
        }
    }
    bool scaleChanged = viewport_.updateFullRange(first, end);

    if (firstOfRun) {
        // Fitting the last run's view into the new range would show where that run was, with
        // the new data out of sight until they reach it. A new run shows its data at once: the
        // view keeps its span where the range allows and starts with the data.
        viewport_.setViewportWidth(viewSeconds > 0 ? std::min(viewSeconds / (end - first), 1.0) : 1.0);
        viewport_.anchorAtValue(last);
        scaleChanged = true;
    } else if (followingStart) {
        viewport_.setViewportLeft(viewport_.viewportPositionOfValue(*followingStart));
        scaleChanged = true;
    } else if (follow) {
        const double position = viewport_.viewportPositionOfValue(last);
        const double width = viewport_.viewportWidth();
        if (position > viewport_.viewportLeft() + width) {
            viewport_.setViewportLeft(position - width);
            scaleChanged = true;
        }
    }

    viewport_.setZoomInWidthLimit(
        zoomLimitSeconds / (viewport_.valueAtViewportPosition(1.0) - viewport_.valueAtViewportPosition(0)));
    return scaleChanged || span < initialRange;
}
