#pragma once

#include "chart/core/SeriesView.h"
#include "chart/render/ImageRecycler.h"

#include <QSize>
#include <memory>

class CChartViewer;

// The dialog's chart routines: builds the round-trip-time chart for the viewer's current view and
// keeps the track cursor where the user left it, or on the newest sample.
class RoundTripChart {
public:
    // Makes a new chart of the given size for the visible x interval, draws the cursor on it
    // (unless the viewer is inside a mouse move, whose handler draws it) and hands it over.
    void drawChart(CChartViewer& viewer, const SeriesView& series, QSize size);
    // The viewer's mouse-move notification: redraws the cursor on the overlay only.
    void OnChartMouseMovePlotArea(CChartViewer& viewer, const SeriesView& series);

    // True when the cursor last landed on the newest sample, or there was no sample: redraws
    // then put it on the newest sample. Written only by OnChartMouseMovePlotArea.
    bool trackFollowsNewest = true;
    // The send time of the newest sample at the last redraw that had samples.
    double newestSampleTime = 0.0;

private:
    std::shared_ptr<ImageRecycler> recycler = std::make_shared<ImageRecycler>();
};
