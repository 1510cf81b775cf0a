#pragma once

#include "chart/core/AxisScale.h"
#include "chart/core/LinearTransform.h"
#include "chart/core/NoValue.h"
#include "chart/render/Colour.h"

#include <QString>
#include <optional>
#include <vector>

// One axis of an XY chart: its settings, and the scale it gets when the chart is laid out
// (value range, pixel transform, major ticks).
class Axis {
public:
    enum class Edge { Bottom, Left, Right };

    explicit Axis(Edge edge) : edge_(edge) {}

    // Where a label sits on its tick.
    enum class LabelAlignment {
        Centred,      // centred on the tick
        TowardsFarEnd // on the far-end side of the tick (right, or up), its edge at the tick
    };

    // Axis line, labels and tick marks; ChartColour::SameAsLine for the ticks means the axis
    // line's colour.
    void setColours(Colour line, Colour label = ChartColour::Black, Colour tick = ChartColour::SameAsLine);
    // Labels are drawn upright.
    void setLabelStyle(const QString& fontFile, double pointSize, Colour colour);
    // What lies under a label's glyphs: with PlotBackground, a one-pixel ring around them shows the
    // plot area's background and grid as they are before the layers are drawn, so that a label
    // stays readable wherever lines and bands run through it.
    enum class LabelHalo { None, PlotBackground };
    void setLabelHalo(LabelHalo halo) { labelHalo_ = halo; }
    // Distance between the axis line and its labels; a negative gap puts the labels on the
    // plot-area side of the line.
    void setLabelGap(int gap) { labelGap_ = gap; }
    // The automatic range ends farEnd pixels before the axis's far end (top, right) and nearEnd
    // pixels after its near end.
    void setMargin(int farEnd, int nearEnd = 0);
    // A label whose tick lies within minimumLabelSpace pixels of the far end is not drawn.
    void setLabelAlignment(LabelAlignment alignment, int minimumLabelSpace = 0);
    // A fixed range. majorStep 0 picks a step automatically; NoTicks gives no ticks, labels or
    // grid lines. There are no minor ticks.
    void setLinearScale(double lower, double upper, double majorStep = 0.0);
    // A fixed range of decimal logarithms: the ticks fall on the logarithms of 1, 2 and 5 times
    // the powers of ten within it (of the powers alone, or of every other, when they would be
    // closer than the tick density allows), and each is labelled with the number whose logarithm
    // it is.
    void setLogarithmicScale(double lowerLogarithm, double upperLogarithm);
    // A fixed range in seconds with automatic steps of whole seconds, minutes, hours or days.
    void setTimeScale(double lower, double upper);
    // At most (usable length / majorSpacing) major intervals.
    void setTickDensity(int majorSpacing);
    void setLabelFormat(const QString& format) { labelFormat_ = format; }
    // A time scale whose labels read another clock: ticks fall on round times and labels show
    // the time of value + offset (seconds), which is where the axis's 0 lies on that clock.
    void setLabelOffset(double offset) { labelOffset_ = offset; }
    // The label format of a tick that falls on a midnight of that clock (value + offset a whole
    // number of days); the label format when empty.
    void setMidnightLabelFormat(const QString& format) { midnightLabelFormat_ = format; }
    void setMinimumTickStep(double step) { minimumTickStep_ = step; }
    void setAutoScale(double topExtension, double bottomExtension, double zeroAffinity);

    static constexpr double NoTicks = NoChartValue;

    Edge edge() const { return edge_; }
    Colour lineColour() const { return lineColour_; }
    Colour labelColour() const { return labelColour_; }
    Colour tickColour() const { return tickColour_ == ChartColour::SameAsLine ? lineColour_ : tickColour_; }
    const QString& labelFontFile() const { return labelFontFile_; }
    double labelPointSize() const { return labelPointSize_; }
    int labelGap() const { return labelGap_; }
    LabelHalo labelHalo() const { return labelHalo_; }
    LabelAlignment labelAlignment() const { return labelAlignment_; }
    int minimumLabelSpace() const { return minimumLabelSpace_; }

    // Whether the scale comes from the data; otherwise it was set.
    bool scalesAutomatically() const { return scaleMode_ == ScaleMode::Automatic; }
    // Computes the scale for an axis that runs from nearPixel to farPixel, from the layers' data
    // range (none when no layer has a value on this axis).
    void layout(double nearPixel, double farPixel, std::optional<ValueRange> dataRange);

    // Valid after layout.
    double pixelOf(double value) const { return transform_.toPixel(value); }
    double valueAt(double pixel) const { return transform_.toValue(pixel); }
    double lowerLimit() const { return transform_.valueLow; }
    double upperLimit() const { return transform_.valueHigh; }
    double nearPixel() const { return nearPixel_; }
    double farPixel() const { return farPixel_; }
    const std::vector<double>& majorTicks() const { return ticks_; }
    // The ticks that get a label: all but those within the minimum label space of the far end.
    std::vector<double> labelledTicks() const;
    QString label(double value) const;

    // Same settings and, once both are laid out, the same scale.
    bool operator==(const Axis&) const = default;
    // Equal but for the range and what follows from it (the pixel transform and the ticks).
    bool sameLookAs(const Axis& other) const;

private:
    enum class ScaleMode { Automatic, Linear, Time, Logarithmic };

    Edge edge_;
    Colour lineColour_ = ChartColour::Black;
    Colour labelColour_ = ChartColour::Black;
    Colour tickColour_ = ChartColour::SameAsLine;
    QString labelFontFile_ = QStringLiteral("arial.ttf");
    double labelPointSize_ = 8.0;
    int labelGap_ = 1;
    LabelHalo labelHalo_ = LabelHalo::None;
    int farMargin_ = 0;
    int nearMargin_ = 0;
    LabelAlignment labelAlignment_ = LabelAlignment::Centred;
    int minimumLabelSpace_ = 0;
    ScaleMode scaleMode_ = ScaleMode::Automatic;
    double lower_ = 0.0;
    double upper_ = 0.0;
    double majorStep_ = 0.0;
    int majorSpacing_ = 50;
    QString labelFormat_;
    double labelOffset_ = 0.0;
    QString midnightLabelFormat_;
    double minimumTickStep_ = 0.0;
    AutoScaleSettings autoScale_{0.1, 0.1, 0.8};

    LinearTransform transform_;
    std::vector<double> ticks_;
    double nearPixel_ = 0.0;
    double farPixel_ = 0.0;
};
