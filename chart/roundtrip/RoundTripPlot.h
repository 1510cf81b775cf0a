#pragma once

#include "chart/core/SeriesView.h"
#include "chart/render/XYChart.h"
#include "chart/roundtrip/PlotOptions.h"

#include <QSize>
#include <QString>
#include <memory>
#include <span>

// The round-trip-time chart for one view of one or more series: a shaded plot area with white grid
// lines, the round-trip times as a line that breaks at every timeout (dark green for the first
// series), light-red bands over the selected series' timeouts, minutes and seconds along the
// bottom and milliseconds inside the left edge; with dark colours, the same on a dark plot in
// lighter tones.
namespace RoundTripPlot {
inline const QString LineName = QStringLiteral("Round Trip Time");
inline constexpr Colour LineColour = 0x008800;
inline constexpr Colour BandColour = 0x80FF6666;
inline const QString FontFile = QStringLiteral("arialbd.ttf");
inline constexpr double FontSize = 10.0;

// One series as the chart draws it: its points in view (see findDataWindow), its place in the
// palette (seriesColour), the name the cursor's box gives it, and whether it is the selected one.
struct PlotLine {
    SeriesView points;
    int colour = 0;
    QString name;
    bool selected = false;
};

// The looks of the series, by their place in the palette; after the last it starts again. The
// first eight are colours: the round-trip line's, then a palette that eyes which tell red from
// green badly still tell apart (Okabe and Ito's), with the yellow darkened on a light plot and
// every colour lightened on a dark one. No more colours are told apart by all eyes: the ninth and
// tenth take the two colours that stand out most from the others (the fifth's and the fourth's)
// again, dashed.
inline constexpr int PaletteSize = 10;
struct SeriesLook {
    Colour colour = 0;
    LineLayer::LineStyle style = LineLayer::LineStyle::Solid;
    bool operator==(const SeriesLook&) const = default;
};
SeriesLook seriesLook(int place, PlotOptions::Colours colours);
Colour seriesColour(int place, PlotOptions::Colours colours);

// A new chart of several series: the selected one (the first, when none is) as one series is
// drawn, with its timeout bands, markers and scale; over the bands and under it the others'
// lines, thinner, on its scale, which they take no part in choosing.
std::unique_ptr<XYChart> make(std::span<const PlotLine> lines, double viewStart, double viewEnd, QSize size,
                              std::shared_ptr<ImageRecycler> recycler = nullptr,
                              double minimumValueStep = 1.0, const PlotOptions& options = {});

// A new chart of the given size for the view from viewStart to viewEnd (seconds). Only the
// samples in view, with one more beyond each edge, are handed to the chart.
// Image buffers come from recycler when one is given.
// minimumValueStep: the smallest step between y labels (1 for whole milliseconds).
std::unique_ptr<XYChart> make(const SeriesView& series, double viewStart, double viewEnd, QSize size,
                              std::shared_ptr<ImageRecycler> recycler = nullptr,
                              double minimumValueStep = 1.0, const PlotOptions& options = {});
// The round-trip line's colour.
Colour lineColour(PlotOptions::Colours colours);
} // namespace RoundTripPlot
