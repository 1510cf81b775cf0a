#include "chart/render/Axis.h"

#include "chart/core/LabelFormat.h"

#include <cmath>

void Axis::setColours(Colour line, Colour label, Colour tick) {
    lineColour_ = line;
    labelColour_ = label;
    tickColour_ = tick;
}

void Axis::setLabelStyle(const QString& fontFile, double pointSize, Colour colour) {
    labelFontFile_ = fontFile;
    labelPointSize_ = pointSize;
    labelColour_ = colour;
}

void Axis::setMargin(int farEnd, int nearEnd) {
    farMargin_ = farEnd;
    nearMargin_ = nearEnd;
}

void Axis::setLabelAlignment(LabelAlignment alignment, int minimumLabelSpace) {
    labelAlignment_ = alignment;
    minimumLabelSpace_ = minimumLabelSpace;
}

void Axis::setLinearScale(double lower, double upper, double majorStep) {
    scaleMode_ = ScaleMode::Linear;
    lower_ = lower;
    upper_ = upper;
    majorStep_ = majorStep;
}

void Axis::setTimeScale(double lower, double upper) {
    scaleMode_ = ScaleMode::Time;
    lower_ = lower;
    upper_ = upper;
    majorStep_ = 0.0;
}

void Axis::setTickDensity(int majorSpacing) {
    majorSpacing_ = majorSpacing;
}

void Axis::setAutoScale(double topExtension, double bottomExtension, double zeroAffinity) {
    autoScale_ = {topExtension, bottomExtension, zeroAffinity};
}

void Axis::layout(double nearPixel, double farPixel, std::optional<ValueRange> dataRange) {
    nearPixel_ = nearPixel;
    farPixel_ = farPixel;
    const double direction = farPixel >= nearPixel ? 1.0 : -1.0;
    const double pixelLow = nearPixel + direction * nearMargin_;
    const double pixelHigh = farPixel - direction * farMargin_;
    const int intervals = maxIntervals(std::fabs(pixelHigh - pixelLow), majorSpacing_);
    ticks_.clear();

    switch (scaleMode_) {
    case ScaleMode::Linear: {
        transform_ = {lower_, upper_, pixelLow, pixelHigh};
        if (majorStep_ == NoTicks) {
            break;
        }
        const double step = majorStep_ > 0.0
                                ? majorStep_
                                : chooseLinearStep(std::fabs(upper_ - lower_), intervals, minimumTickStep_);
        ticks_ = tickValues(std::min(lower_, upper_), std::max(lower_, upper_), step);
        break;
    }
    case ScaleMode::Time: {
        transform_ = {lower_, upper_, pixelLow, pixelHigh};
        const double step =
            chooseTimeStep(std::fabs(upper_ - lower_), intervals, std::max(1.0, minimumTickStep_));
        ticks_ = tickValues(std::min(lower_, upper_), std::max(lower_, upper_), step);
        break;
    }
    case ScaleMode::Automatic: {
        // Without data there is nothing to scale: a unit range with no ticks.
        if (!dataRange) {
            transform_ = {0.0, 1.0, pixelLow, pixelHigh};
            break;
        }
        const ValueRange extended = autoScaleRange(dataRange->low, dataRange->high, autoScale_);
        const SteppedScale scale = roundOutToSteps(extended, intervals, minimumTickStep_);
        transform_ = {scale.low, scale.high, pixelLow, pixelHigh};
        ticks_ = tickValues(scale.low, scale.high, scale.step);
        break;
    }
    }
}

QString Axis::label(double value) const {
    return QString::fromStdString(formatValue(value, labelFormat_.toStdString()));
}

std::vector<double> Axis::labelledTicks() const {
    std::vector<double> labelled;
    const int farEnd = roundedPixel(farPixel_);
    for (double tick : ticks_) {
        if (minimumLabelSpace_ <= 0 ||
            !labelTooCloseToFarEnd(roundedPixel(pixelOf(tick)), farEnd, minimumLabelSpace_)) {
            labelled.push_back(tick);
        }
    }
    return labelled;
}

bool Axis::sameLookAs(const Axis& other) const {
    Axis withThisRange = other;
    withThisRange.lower_ = lower_;
    withThisRange.upper_ = upper_;
    withThisRange.transform_ = transform_;
    withThisRange.ticks_ = ticks_;
    return withThisRange == *this;
}
