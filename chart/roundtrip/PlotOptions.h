#pragma once

#include <optional>

// How the round-trip chart is drawn beyond its data and view: the colours that suit the desktop,
// and the y scale chosen from the background menu.
struct PlotOptions {
    // Light: dark text and a pale plot, as on a light desktop. Dark: light text and lines on a
    // dark plot, for a desktop whose windows are dark.
    enum class Colours { Light, Dark };
    // Maximum: the y scale reaches the largest reply in view. Typical: it reaches the 99th
    // percentile of them; the replies above it are drawn at the top edge, with a marker.
    enum class ValueScale { Maximum, Typical };
    enum class ValueAxis { Linear, Logarithmic };
    // Shown: where the view holds many requests to each pixel column, each column is drawn as
    // the spread of its round trips (smoke) instead of its lowest and highest. Hidden: the line.
    // The window shows it unless the user turns it off.
    enum class Spread { Hidden, Shown };

    Colours colours = Colours::Light;
    ValueScale scale = ValueScale::Maximum;
    ValueAxis axis = ValueAxis::Linear;
    Spread spread = Spread::Hidden;
    // With the clock on the time axis: the local time at the run's time 0, in seconds since
    // 1970-01-01 00:00 local time; the axis labels then read the time of day, and the date at a
    // midnight. None: the axis reads the run's time.
    std::optional<double> clockTimeZero;
    // The labels' size and the room kept for them against the sizes the chart was made for, which
    // suit a general font of DefaultTextPoints: the general font's size over that.
    static constexpr double DefaultTextPoints = 9.0;
    double textScale = 1.0;

    bool operator==(const PlotOptions&) const = default;
};
