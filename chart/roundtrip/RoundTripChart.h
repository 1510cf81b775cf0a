#pragma once

#include "chart/core/SeriesView.h"
#include "chart/render/ImageRecycler.h"
#include "chart/roundtrip/PlotOptions.h"
#include "chart/viewer/CChartViewer.h"

#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class XYChart;

// The dialog's chart routines: builds the round-trip-time chart for the viewer's current view and
// keeps the track cursor where the user left it, or on the newest sample.
class RoundTripChart {
public:
    // Makes a new chart of the given size for the visible x interval, draws the cursor on it
    // (unless the viewer is inside a mouse move, whose handler draws it) and hands it over.
    void drawChart(CChartViewer& viewer, const SeriesView& series, QSize size);
    // The viewer's mouse-move notification: redraws the cursor on the overlay only.
    void OnChartMouseMovePlotArea(CChartViewer& viewer, const SeriesView& series);

    // The keyboard's way to move the cursor, while the chart has the focus: to the previous or
    // next sample that lies in another pixel column, or to the first or last sample in view.
    // The cursor then stays in its column as a pointer would leave it.
    void moveCursor(CChartViewer& viewer, const SeriesView& series, CChartViewer::CursorKey key);

    // The sample the cursor was last drawn on: send time and value (NoValue for a timeout).
    struct Sample {
        double time = 0.0;
        double value = 0.0;
    };
    std::optional<Sample> cursorSample(const SeriesView& series) const;

    // True when the cursor last landed on the newest sample, or there was no sample: redraws
    // then put it on the newest sample. Written only by OnChartMouseMovePlotArea.
    bool trackFollowsNewest = true;
    // The send time of the newest sample at the last redraw that had samples.
    double newestSampleTime = 0.0;
    // Names what happened to the request sent at a time (seconds) that got no reply; the cursor
    // shows it on the band there. Empty for a reply.
    std::function<QString(double sendTime)> bandText;
    // The next chart drawn puts the cursor on this send time and keeps it there.
    void placeCursorAt(double sendTime);

    // The smallest step between y labels: 1 for whole milliseconds, less for fractions.
    double minimumValueStep = 1.0;
    // The y scale's choices; the colours are taken from the viewer's palette at each redraw.
    PlotOptions options;
    // Seconds since the epoch (UTC) when the x axis reads 0: the cursor then also shows the local
    // wall-clock time of the sample.
    std::optional<double> wallClockZero;

private:
    // Draws the cursor at pixelX on the current chart and remembers the sample it landed on.
    double drawCursor(XYChart& chart, int pixelX);

    std::optional<double> cursorTime;
    std::optional<double> pendingCursorTime;
    std::shared_ptr<ImageRecycler> recycler = std::make_shared<ImageRecycler>();
};
