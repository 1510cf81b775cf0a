#pragma once

#include <cstdint>
#include <optional>

class ViewPortManager;

// The chart's x range and view over a run's samples, which the run reports as the send times of
// its first and newest sample. The range reaches from the first (from 0 when that lies within a
// hundredth of the initial span) to the newest, and at least the initial span; a new run shows
// its data at once; a view that shows the newest sample at its right edge keeps doing so, and
// once the plot's pixel columns are known it moves by whole columns, so that the picture already
// drawn can move with it. The user's zoom and scroll move the same viewport in between.
class ViewFollower {
public:
    // The shortest span of the full x range; a hundredth of it (0.6 s) is the threshold below
    // which the oldest sample time counts as 0.
    static constexpr std::int32_t initialRangeSeconds = 60;
    // The narrowest view the user can zoom in to.
    static constexpr std::int32_t zoomLimitSeconds = 10;

    // The viewport must outlive the follower.
    explicit ViewFollower(ViewPortManager& viewport) : viewport_(viewport) {}

    // The run's samples now reach from firstTime to newestTime (seconds); firstOfRun when the run
    // showed none before them. Whether the view follows is decided on the newest sample reported
    // before, as the user left the view since. Returns whether the chart must be drawn again: its
    // range or view moved, or the run is in its first minute, where the view stands still.
    bool samplesAdded(double firstTime, double newestTime, bool firstOfRun);

private:
    ViewPortManager& viewport_;
    // The newest send time reported, once the run has shown a sample.
    std::optional<double> newest_;
};
