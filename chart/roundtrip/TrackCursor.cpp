#include "chart/roundtrip/TrackCursor.h"

#include "chart/render/XYChart.h"

#include <algorithm>

namespace {
constexpr Colour LineColour = 0x888888;
constexpr Colour LabelTextColour = 0xFFFFFF;
const QString FontFile = QStringLiteral("arialbd.ttf");
constexpr double FontSize = 10.0;
constexpr int DotRadius = 4;
constexpr int LabelOffset = 6;
// Send times are whole milliseconds: this lifts them so that cutting to hundredths rounds half up.
constexpr double HundredthsRounding = 0.00499;
} // namespace

QString timeLabelMarkup(double sendTime) {
    return QStringLiteral("<*font,bgColor=000000*> ") +
           XYChart::formatValue(sendTime + HundredthsRounding, QStringLiteral("[h:]nn:ss.ff")) +
           QStringLiteral(" <*/font*>");
}

// The colour goes in as lower-case hexadecimal without leading zeros (0x008800 is "8800"); the
// mark-up reads it back as RRGGBB.
QString valueLabelMarkup(Colour colour, double value) {
    return QStringLiteral("<*font,bgColor=") + QString::number(colour, 16) + QStringLiteral("*> ") +
           XYChart::formatValue(value, QStringLiteral("{value|P4}")) + QStringLiteral(" <*font*>");
}

double drawTrackCursor(XYChart& chart, int pixelX) {
    DrawArea& overlay = chart.clearOverlay();
    const int left = chart.plotAreaLeft();
    const int right = chart.plotAreaRight();
    const int top = chart.plotAreaTop();
    const int bottom = chart.plotAreaBottom();

    const double value = chart.nearestXValue(pixelX);
    const int x = chart.pixelXOfValue(value);
    if (x < left) {
        return value;
    }

    overlay.vline(top, bottom, x, LineColour);

    const TTFText timeLabel = overlay.text(timeLabelMarkup(value), FontFile, FontSize);
    const int timeLeft = std::max(std::min(x - timeLabel.width() / 2, chart.width() - timeLabel.width()), 0);
    timeLabel.draw(timeLeft, bottom + 2, LabelTextColour, TTFText::TopLeft);

    for (int z = 0; z < chart.layerCount(); ++z) {
        const Layer& layer = chart.layerByZ(z);
        const int index = layer.xIndexOf(value, 0.0);
        for (int set = 0; set < layer.dataSetCount(); ++set) {
            const DataSet& dataSet = layer.dataSetByZ(set);
            const int y = chart.pixelYOfValue(dataSet.position(index), dataSet.yAxis());
            if (y < top || y > bottom || ChartColour::isTransparent(dataSet.colour()) ||
                dataSet.name().isEmpty()) {
                continue;
            }
            overlay.circle(x, y, DotRadius, DotRadius, dataSet.colour(), dataSet.colour());
            const TTFText label =
                overlay.text(valueLabelMarkup(dataSet.colour(), dataSet.value(index)), FontFile, FontSize);
            if (x <= (left + right) / 2) {
                label.draw(x + LabelOffset, y, LabelTextColour, TTFText::Left);
            } else {
                label.draw(x - LabelOffset, y, LabelTextColour, TTFText::Right);
            }
        }
    }
    return value;
}
