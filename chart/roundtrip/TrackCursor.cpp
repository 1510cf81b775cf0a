/*
 * Moves the chart's track cursor by clearing the overlay and drawing it anew. The pointer's pixel
 * is first turned into the nearest x value, and that value, not the pointer, then decides the
 * line's position, the label texts and the index looked up in each layer. The three label
 * functions give only text and box colour; drawTrackCursor has the overlay turn them into sized
 * text, because the width or height must be known before a box can be placed. Text colours are
 * chosen at drawing time.
 */
#include "chart/roundtrip/TrackCursor.h"

#include "chart/render/XYChart.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace {
constexpr Colour LineColour = 0x888888;
constexpr Colour LabelTextColour = 0xFFFFFF;
constexpr Colour BandLabelColour = 0xA01830;
constexpr Colour DarkLineColour = 0xB0B0B0;
constexpr Colour DarkTimeBoxColour = 0x4A5868;
constexpr Colour DarkValueTextColour = 0x000000;
const QString FontFile = QStringLiteral("arialbd.ttf");
constexpr double FontSize = 10.0;
constexpr int DotRadius = 4;
constexpr int LabelOffset = 6;
// Send times are whole milliseconds: this lifts them so that cutting to hundredths rounds half up.
constexpr double HundredthsRounding = 0.00499;
} // namespace

// Both labels keep a space of room on either side of the text inside their box.
LabelBox timeLabel(double sendTime, std::optional<double> wallClockZero) {
    // The time's own trailing space and the leading space of the wall-clock part both stay, so two
    // spaces separate the two times.
    QString text = QLatin1Char(' ') +
                   XYChart::formatValue(sendTime + HundredthsRounding, QStringLiteral("[h:]nn:ss.ff")) +
                   QLatin1Char(' ');
    if (wallClockZero) {
        // Send times are whole milliseconds: rounding takes away the double's last bits.
        const auto milliseconds = static_cast<qint64>(std::llround((*wallClockZero + sendTime) * 1000.0));
        text += QStringLiteral(" ") +
                QDateTime::fromMSecsSinceEpoch(milliseconds)
                    .toLocalTime()
                    .toString(QStringLiteral("HH:mm:ss.zzz")) +
                QLatin1Char(' ');
    }
    return {text, ChartColour::Black};
}

LabelBox bandLabel(const QString& text) {
    return {QLatin1Char(' ') + text + QLatin1Char(' '), BandLabelColour};
}

LabelBox valueLabel(Colour colour, double value) {
    return {QLatin1Char(' ') + XYChart::formatValue(value, QStringLiteral("{value|P4}")) + QLatin1Char(' '),
            colour};
}

// Later drawings cover earlier ones: first the line, then the time, the band's box, and last the
// dots and values in the chart's z order.
double drawTrackCursor(XYChart& chart, int pixelX, PlotOptions::Colours colours,
                       const std::function<QString(double)>& bandText, std::optional<double> wallClockZero) {
    const bool dark = colours == PlotOptions::Colours::Dark;
    DrawArea& overlay = chart.clearOverlay();
    const int left = chart.plotAreaLeft();
    const int right = chart.plotAreaRight();
    const int top = chart.plotAreaTop();
    const int bottom = chart.plotAreaBottom();

    const double value = chart.nearestXValue(pixelX);
    const int x = chart.pixelXOfValue(value);
    // The overlay has already been cleared here, so a position left of the plot area leaves no
    // cursor at all, and the caller still gets the value.
    if (x < left) {
        return value;
    }

    overlay.vline(top, bottom, x, dark ? DarkLineColour : LineColour);

    LabelBox time = timeLabel(value, wallClockZero);
    if (dark) {
        time.background = DarkTimeBoxColour;
    }
    const TTFText timeText = overlay.text(time, FontFile, FontSize);
    // Centred under the line, but kept inside the chart: at x 580 in a chart 600 wide, a label of
    // 80 starts at 520 instead of 540. The outer max comes last, so a label wider than the chart
    // starts at 0 and loses its end, not its beginning.
    const int timeLeft = std::max(std::min(x - timeText.width() / 2, chart.width() - timeText.width()), 0);
    overlay.drawText(timeText, timeLeft, bottom + 2, LabelTextColour, TTFText::TopLeft);

    // Calling an empty std::function would throw, hence the test before the call.
    if (const QString band = bandText ? bandText(value) : QString(); !band.isEmpty()) {
        const TTFText bandBox = overlay.text(bandLabel(band), FontFile, FontSize);
        if (x <= (left + right) / 2) {
            overlay.drawText(bandBox, x + LabelOffset, top + 2, LabelTextColour, TTFText::TopLeft);
        } else {
            overlay.drawText(bandBox, x - LabelOffset - bandBox.width(), top + 2, LabelTextColour,
                             TTFText::TopLeft);
        }
    }

    for (int z = 0; z < chart.layerCount(); ++z) {
        const Layer& layer = chart.layerByZ(z);
        const int index = layer.xIndexOf(value, 0.0);
        for (int set = 0; set < layer.dataSetCount(); ++set) {
            const DataSet& dataSet = layer.dataSetByZ(set);
            // The dot sits at the plotted position while its label shows labelValue, as the two
            // can differ, for instance on a logarithmic axis.
            const int y = chart.pixelYOfValue(dataSet.position(index), dataSet.yAxis());
            // A data set is skipped when its point lies outside the plot's height; points exactly
            // on the top or bottom edge still count.
            if (y < top || y > bottom || ChartColour::isTransparent(dataSet.colour()) ||
                dataSet.name().isEmpty()) {
                continue;
            }
            overlay.circle(x, y, DotRadius, DotRadius, dataSet.colour(), dataSet.colour());
            const TTFText label =
                overlay.text(valueLabel(dataSet.colour(), dataSet.labelValue(index)), FontFile, FontSize);
            // Near the bottom the box would cover the time label under the plot area: it stays
            // a pixel above it, beside its dot.
            const int labelMiddle = std::min(y, bottom + 2 - 1 - (label.height() - label.height() / 2));
            const Colour valueText = dark ? DarkValueTextColour : LabelTextColour;
            if (x <= (left + right) / 2) {
                overlay.drawText(label, x + LabelOffset, labelMiddle, valueText, TTFText::Left);
            } else {
                overlay.drawText(label, x - LabelOffset, labelMiddle, valueText, TTFText::Right);
            }
        }
    }
    return value;
}
