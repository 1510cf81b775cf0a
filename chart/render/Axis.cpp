/*
 * Turns an axis's settings and the pixels it runs over into a value-to-pixel transform, major
 * ticks and label texts. The setters only store values, and the scale setters also choose the
 * mode; nothing is computed until layout runs, so a change made afterwards needs another layout.
 * Labelled ticks are picked from the ticks and transform that layout leaves behind, while a
 * label's text depends on the settings alone.
 */
#include "chart/render/Axis.h"

#include "chart/core/LabelFormat.h"

#include <cmath>

namespace {
// The logarithms of 1, 2 and 5 times the powers of ten from low to high (logarithms too), thinned
// to the powers alone, then to every second, fourth, ... power, until at most intervals + 1 remain.
std::vector<double> logarithmicTicks(double low, double high, int intervals) {
    // Written as a negation so that NaN limits fail it too. Infinite limits must not get past
    // here: they could not be converted to the int powers below.
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high)) {
        return {};
    }
    // Keeps a tick that lies on a limit but misses it by a rounding error.
    constexpr double Tolerance = 1e-9;
    auto ticksOf = [&](std::initializer_list<double> factors, int stride) {
        std::vector<double> ticks;
        for (int power = int(std::floor(low)) - 1; power <= int(std::ceil(high)); ++power) {
            // Multiples are counted from power 0, not from low, so the ticks kept stay the same as
            // the range moves. Negative powers work, since only a zero remainder matters.
            if (power % stride != 0) {
                continue;
            }
            for (const double factor : factors) {
                const double tick = power + std::log10(factor);
                if (tick >= low - Tolerance && tick <= high + Tolerance) {
                    ticks.push_back(tick);
                }
            }
        }
        return ticks;
    };
    std::vector<double> ticks = ticksOf({1.0, 2.0, 5.0}, 1);
    // The first pass, at stride 1, drops the 2s and 5s. From 0 to 3 there are ten ticks at first;
    // with 5 intervals the four powers 0, 1, 2 and 3 are few enough, with 2 intervals stride 2
    // leaves 0 and 2. Power 0 is a multiple of every stride, so the bound on stride ends the loop
    // where the count cannot fall far enough.
    for (int stride = 1; int(ticks.size()) > intervals + 1 && stride <= 1 << 20; stride *= 2) {
        ticks = ticksOf({1.0}, stride);
    }
    return ticks;
}
} // namespace

void Axis::setColours(Colour line, Colour label, Colour tick) {
    lineColour_ = line;
    labelColour_ = label;
    tickColour_ = tick;
}

// Shares the label colour with setColours: the later call wins.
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

void Axis::setLogarithmicScale(double lowerLogarithm, double upperLogarithm) {
    scaleMode_ = ScaleMode::Logarithmic;
    lower_ = lowerLogarithm;
    upper_ = upperLogarithm;
    // Clears a step left by setLinearScale. Layout does not read it in this mode, but operator==
    // compares it.
    majorStep_ = 0.0;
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

// Leaves the scale mode alone, so these settings have no effect on layout once a fixed scale is
// set.
void Axis::setAutoScale(double topExtension, double bottomExtension, double zeroAffinity) {
    autoScale_ = {topExtension, bottomExtension, zeroAffinity};
}

void Axis::layout(double nearPixel, double farPixel, std::optional<ValueRange> dataRange) {
    nearPixel_ = nearPixel;
    farPixel_ = farPixel;
    // A vertical axis runs towards smaller pixels: from 300 to 20 with a far margin of 10, the
    // scale ends at 30. The margins shorten fixed scales as well.
    const double direction = farPixel >= nearPixel ? 1.0 : -1.0;
    const double pixelLow = nearPixel + direction * nearMargin_;
    const double pixelHigh = farPixel - direction * farMargin_;
    const int intervals = maxIntervals(std::fabs(pixelHigh - pixelLow), majorSpacing_);
    ticks_.clear();

    switch (scaleMode_) {
    case ScaleMode::Linear: {
        // The limits keep their order, so a lower limit above the upper one gives a reversed axis;
        // the tick helpers get them sorted.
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
        if (labelOffset_ == 0.0) {
            ticks_ = tickValues(std::min(lower_, upper_), std::max(lower_, upper_), step);
            break;
        }
        // Round on the labels' clock, placed back on the axis's own.
        for (const double tick : tickValues(std::min(lower_, upper_) + labelOffset_,
                                            std::max(lower_, upper_) + labelOffset_, step)) {
            // With an offset of 1800 and a step of 3600, an axis from 0 to 7200 reads 1800 to 9000
            // on the clock; the ticks at 3600 and 7200 there go to 1800 and 5400 here.
            ticks_.push_back(tick - labelOffset_);
        }
        break;
    }
    case ScaleMode::Logarithmic: {
        transform_ = {lower_, upper_, pixelLow, pixelHigh};
        ticks_ = logarithmicTicks(std::min(lower_, upper_), std::max(lower_, upper_), intervals);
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
    if (scaleMode_ == ScaleMode::Logarithmic) {
        // The number itself, to twelve digits: 10 to the power of log10(2) is not quite 2.
        const double number = std::pow(10.0, value);
        // The place value of the twelfth digit: for 250 it is 10 to the power of 2 - 11.
        const double magnitude = std::pow(10.0, std::floor(std::log10(number)) - 11);
        return QString::fromStdString(
            formatValue(std::round(number / magnitude) * magnitude, labelFormat_.toStdString()));
    }
    if (labelOffset_ != 0.0 || !midnightLabelFormat_.isEmpty()) {
        // Whole milliseconds on the labels' clock: the tick was placed back by a subtraction.
        const double onClock = std::round((value + labelOffset_) * 1000.0) / 1000.0;
        constexpr double SecondsPerDay = 86400.0;
        // The exact comparison relies on the rounding above. With an offset of 3600, the value
        // 82800 gives 86400, a midnight.
        const bool midnight = !midnightLabelFormat_.isEmpty() && std::fmod(onClock, SecondsPerDay) == 0.0;
        return QString::fromStdString(
            formatValue(onClock, (midnight ? midnightLabelFormat_ : labelFormat_).toStdString()));
    }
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

// Compares a copy of the other axis that has taken over this one's range, transform and ticks. A
// new member therefore counts as look unless it is copied here too; the near and far pixels do
// count.
bool Axis::sameLookAs(const Axis& other) const {
    Axis withThisRange = other;
    withThisRange.lower_ = lower_;
    withThisRange.upper_ = upper_;
    withThisRange.transform_ = transform_;
    withThisRange.ticks_ = ticks_;
    return withThisRange == *this;
}
