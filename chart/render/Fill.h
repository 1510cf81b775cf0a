/*
 * Describes how a shape is filled, as a value that can be compared and turned into a Qt brush. The
 * kind decides which fields count: colour for a solid fill, the points and end colours for a
 * gradient.
 */
#pragma once

#include "chart/render/Colour.h"

#include <QBrush>
#include <QLinearGradient>

// A plain colour or a linear gradient between two points of the chart image.
struct Fill {
    enum class Kind { Solid, LinearGradient };

    Kind kind = Kind::Solid;
    Colour colour = ChartColour::Transparent;
    // Gradient: startColour at (startX, startY), endColour at (endX, endY), padded beyond both.
    double startX = 0, startY = 0, endX = 0, endY = 0;
    Colour startColour = 0, endColour = 0;

    Fill() = default;
    // Not explicit, so a plain colour can be passed where a Fill is expected.
    Fill(Colour solid) : colour(solid) {}

    static Fill linearGradient(double x1, double y1, double x2, double y2, Colour from, Colour to) {
        Fill fill;
        fill.kind = Kind::LinearGradient;
        fill.startX = x1;
        fill.startY = y1;
        fill.endX = x2;
        fill.endY = y2;
        fill.startColour = from;
        fill.endColour = to;
        return fill;
    }

    bool operator==(const Fill&) const = default;

    // Colours between two opaque ends are opaque too, so checking the ends is enough.
    bool isOpaque() const {
        return kind == Kind::Solid ? (colour >> 24) == 0 : (startColour >> 24) == 0 && (endColour >> 24) == 0;
    }
    // A gradient counts as visible even when both its ends are transparent.
    bool isVisible() const { return kind == Kind::LinearGradient || !ChartColour::isTransparent(colour); }

    QBrush toBrush() const {
        if (kind == Kind::Solid) {
            return QBrush(ChartColour::toQColor(colour));
        }
        QLinearGradient gradient(startX, startY, endX, endY);
        gradient.setColorAt(0, ChartColour::toQColor(startColour));
        gradient.setColorAt(1, ChartColour::toQColor(endColour));
        gradient.setSpread(QGradient::PadSpread);
        return QBrush(gradient);
    }
};
