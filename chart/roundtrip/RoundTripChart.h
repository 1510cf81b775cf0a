#pragma once

#include "chart/core/SeriesView.h"
#include "chart/render/Colour.h"
#include "chart/render/ImageRecycler.h"
#include "chart/roundtrip/PlotOptions.h"
#include "chart/roundtrip/TrackCursor.h"
#include "chart/viewer/CChartViewer.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class XYChart;

// One series of the chart: a target's round-trip times, asked for at every redraw. The chart
// keeps none of them; what a getter gives stays valid until it is asked again.
struct PlotSeries {
    // The points of the view from viewStart to viewEnd (seconds) at the detail of a plot
    // plotPixels wide: the samples in view with one beyond each edge, or a coarser summary where
    // the view reaches before them.
    using Points = std::function<SeriesView(double viewStart, double viewEnd, int plotPixels)>;
    Points points;
    // Its place in the palette (RoundTripPlot::seriesColour).
    int colour = 0;
    // What the cursor's box and the screen reader call it: the host.
    QString name;
    // The selected series is drawn in full: its timeout bands, scale and cursor value.
    bool selected = false;
};

// The dialog's chart routines: builds the round-trip-time chart for the viewer's current view and
// keeps the track cursor where the user left it, or on the newest sample.
class RoundTripChart {
public:
    // Makes a new chart of the given size for the visible x interval, draws the cursor on it
    // (unless the viewer is inside a mouse move, whose handler draws it) and hands it over.
    void drawChart(CChartViewer& viewer, const SeriesView& series, QSize size);
    // The same with several series: the selected one in full, the others' lines beside it.
    void drawChart(CChartViewer& viewer, std::span<const PlotSeries> series, QSize size);
    // The viewer's click notification: a click within ClickReach pixels of a line selects its
    // series, told to selectSeries with its index in the series of the last drawChart.
    void OnChartClicked(CChartViewer& viewer, QPoint position);
    static constexpr int ClickReach = 6;
    std::function<void(int series)> selectSeries;
    // The index, in the series of the last drawChart, of the series whose line passes nearest to
    // position within ClickReach pixels on the viewer's chart; nullopt where none does.
    std::optional<int> seriesNear(const CChartViewer& viewer, QPoint position) const;
    // The other series' values in the cursor's box, as last drawn.
    const std::vector<ComparedValue>& comparedAtCursor() const { return compared; }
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
    PlotOptions options{
        .spread = PlotOptions::Spread::Shown, .clockTimeZero = std::nullopt, .textScale = 1.0};
    // Seconds since the epoch (UTC) when the x axis reads 0: the cursor then also shows the local
    // wall-clock time of the sample.
    std::optional<double> wallClockZero;
    // Times (seconds, ascending) marked on the time axis with a dot, and a faint line up the
    // plot: the changes of a path's route. On the overlay, with the cursor, so that a new mark
    // costs no redraw of the chart.
    std::vector<double> timeMarks;
    static constexpr Colour MarkColour = 0x8E44AD;
    static constexpr Colour DarkMarkColour = 0xD7A6F0;

private:
    // The time marks in view, on the chart's overlay, over what is there.
    void drawTimeMarks(XYChart& chart) const;
    // Draws the cursor at pixelX on the current chart and remembers the sample it landed on.
    double drawCursor(XYChart& chart, int pixelX);

    std::optional<double> cursorTime;
    std::vector<ComparedValue> compared;
    // The chart last drawn, and for each of its lines (the shown one, then those the other series
    // drew) the index of its series.
    const XYChart* drawnChart = nullptr;
    std::vector<int> lineSeries;
    std::optional<double> pendingCursorTime;
    std::shared_ptr<ImageRecycler> recycler = std::make_shared<ImageRecycler>();
};
