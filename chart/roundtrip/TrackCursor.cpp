/*
 * Draws a cursor on a chart's overlay and builds the texts of its labels. drawTrackCursor turns a
 * pixel into the nearest x value of the chart, and everything after that works from this value,
 * not from the pixel. It then takes one of two paths: over a column of a spread layer the labels
 * tell the column's summary, elsewhere they tell the single samples, the band's text and the
 * comparison layers' values. The label functions only choose text and box colour, apart from the
 * chart, while drawTrackCursor measures and places the boxes.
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
// In pixels from the cursor's line, like DotRadius. It has to stay larger than DotRadius, or a
// label would cover its dot: 6 - 4 leaves two pixels between them.
constexpr int LabelOffset = 6;
// Send times are whole milliseconds: this lifts them so that cutting to hundredths rounds half up.
constexpr double HundredthsRounding = 0.00499;

// Black text on a light box, white on a dark one.
Colour textOn(Colour box) {
    // The brightness is a weighted sum of the three channels, in thousandths, so it runs from 0 to
    // 255000 and the limit is 150000; the top byte takes no part. 0xE69F00 gives 299 * 230 + 587 *
    // 159 = 162103 and gets black text, 0x008800 gives 587 * 136 = 79832 and gets white.
    const int red = int((box >> 16) & 0xFF);
    const int green = int((box >> 8) & 0xFF);
    const int blue = int(box & 0xFF);
    return 299 * red + 587 * green + 114 * blue > 150 * 1000 ? ChartColour::Black : ChartColour::White;
}

// Each comparison layer's value at x, the cursor's time.
std::vector<ComparedValue> comparedValues(const XYChart& chart, double x) {
    std::vector<ComparedValue> compared;
    // From the highest z down: this order is also that of the boxes at the cursor and of the list
    // handed to the caller.
    for (int z = chart.layerCount() - 1; z >= 0; --z) {
        const Layer& layer = chart.layerByZ(z);
        if (!layer.isComparison() || layer.dataSetCount() == 0) {
            continue;
        }
        const DataSet& dataSet = layer.dataSet(0);
        ComparedValue value{dataSet.name(), dataSet.colour(), std::nullopt};
        // The targets' sends lie in slots of each interval, so the cursor on the shown series'
        // first or newest sample can fall just outside another's points: within one of its steps
        // of them its nearest sample stands for it. Farther out it had not begun or had stopped.
        const int last = layer.pointCount() - 1;
        // The mean distance between points: eleven points from 0 to 10 give a step of 1, so x =
        // 10.8 still takes the last sample and x = 11.5 takes none. A single point gives a step of
        // 0 and counts only at its own x; without points last is -1 and the value stays nullopt.
        const double step = last > 0 ? (layer.xValue(last) - layer.xValue(0)) / last : 0.0;
        if (last >= 0 && x >= layer.xValue(0) - step && x <= layer.xValue(last) + step) {
            value.value = dataSet.labelValue(layer.nearestIndex(x));
        }
        compared.push_back(std::move(value));
    }
    return compared;
}
} // namespace

// Both labels keep a space of room on either side of the text inside their box.
LabelBox timeLabel(double sendTime, std::optional<double> wallClockZero) {
    QString text = QLatin1Char(' ') +
                   XYChart::formatValue(sendTime + HundredthsRounding, QStringLiteral("[h:]nn:ss.ff")) +
                   QLatin1Char(' ');
    // The text so far already ends in a space, so the clock time follows after two.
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

namespace {
// A count with a comma between each three digits, as "1,280".
QString groupedCount(std::uint64_t count) {
    QString digits = QString::number(count);
    // Going from the right keeps the places still to come valid after an insertion: 1234567 takes
    // commas at 4 and then at 1, giving 1,234,567. With three digits or fewer the loop doesn't
    // run.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(at, QLatin1Char(','));
    }
    return digits;
}

QString plainValue(double value) {
    return XYChart::formatValue(value, QStringLiteral("{value|P4}"));
}

// The spread layer's column that holds the time, if any.
struct SummaryAt {
    // Both pointers are set or both are null. They point into the chart's own layer, so they hold
    // only while that layer and its columns stay unchanged.
    const SpreadLayer* layer = nullptr;
    const ColumnSummary* summary = nullptr;
};
SummaryAt summaryAt(const XYChart& chart, double time) {
    for (int z = 0; z < chart.layerCount(); ++z) {
        if (chart.layerByZ(z).kind() != Layer::Kind::Spread) {
            continue;
        }
        const auto& layer = static_cast<const SpreadLayer&>(chart.layerByZ(z));
        const std::vector<ColumnSummary>& columns = layer.columns();
        // The search needs the columns in ascending order of start. It finds the first one that
        // starts after the time, so only the column before it can hold the time.
        const auto after =
            std::upper_bound(columns.begin(), columns.end(), time,
                             [](double at, const ColumnSummary& column) { return at < column.start; });
        // A column holds its start but not its end, so a time on the border of two adjoining
        // columns belongs to the later one. In a gap between columns the search goes on with the
        // next spread layer.
        if (after != columns.begin() && time < std::prev(after)->end) {
            return {&layer, &*std::prev(after)};
        }
    }
    return {};
}
} // namespace

LabelBox summaryTimeLabel(const ColumnSummary& summary, std::optional<double> wallClockZero) {
    // This one choice sets the format of both the send times and the clock times, so the two
    // ranges in a label are equally fine.
    const bool fine = summary.end - summary.start < 1.0;
    const QString format = fine ? QStringLiteral("[h:]nn:ss.ff") : QStringLiteral("[h:]nn:ss");
    const double rounding = fine ? HundredthsRounding : 0.0;
    QString text = QLatin1Char(' ') + XYChart::formatValue(summary.start + rounding, format) +
                   QLatin1Char('-') + XYChart::formatValue(summary.end + rounding, format);
    if (wallClockZero) {
        const auto clock = [&](double time) {
            return QDateTime::fromMSecsSinceEpoch(
                       static_cast<qint64>(std::llround((*wallClockZero + time) * 1000.0)))
                .toLocalTime()
                .toString(fine ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
        };
        text += QStringLiteral(" ") + clock(summary.start) + QLatin1Char('-') + clock(summary.end);
    }
    text += QStringLiteral(" (summary of ") + groupedCount(summary.count) +
            (summary.count == 1 ? QStringLiteral(" request) ") : QStringLiteral(" requests) "));
    return {text, ChartColour::Black};
}

QString summaryValueText(const ColumnSummary& summary, SummaryValues values) {
    const QString lost = groupedCount(summary.lost) + QStringLiteral(" lost");
    // Has to come first: without replies there is no lowest, highest or median to tell.
    if (summary.replies() == 0) {
        return QStringLiteral("no reply, ") + lost;
    }
    if (values == SummaryValues::Span) {
        return plainValue(summary.lowest) + QLatin1Char('-') + plainValue(summary.highest) +
               QStringLiteral(" ms, ") + lost;
    }
    return QStringLiteral("median ") + plainValue(summary.p50) + QStringLiteral(" ms, p5-p95 ") +
           plainValue(summary.p5) + QLatin1Char('-') + plainValue(summary.p95) + QStringLiteral(" ms, ") +
           lost;
}

LabelBox bandLabel(const QString& text) {
    return {QLatin1Char(' ') + text + QLatin1Char(' '), BandLabelColour};
}

LabelBox comparedLabel(const ComparedValue& compared) {
    // Nullopt is ruled out before the value is read. It means no sample near the cursor, while
    // NoValue means a sample that timed out, so the two get different texts.
    const QString value = !compared.value ? QStringLiteral("-")
                          : *compared.value == XYChart::NoValue
                              ? QStringLiteral("timeout")
                              : XYChart::formatValue(*compared.value, QStringLiteral("{value|P4}"));
    return {QLatin1Char(' ') + compared.name + QLatin1Char(' ') + value + QLatin1Char(' '), compared.colour};
}

LabelBox valueLabel(Colour colour, double value) {
    return {QLatin1Char(' ') + XYChart::formatValue(value, QStringLiteral("{value|P4}")) + QLatin1Char(' '),
            colour};
}

double drawTrackCursor(XYChart& chart, int pixelX, PlotOptions::Colours colours,
                       const std::function<QString(double)>& bandText, std::optional<double> wallClockZero,
                       std::vector<ComparedValue>* compared, double textScale) {
    // A scale of zero or less counts as 1.
    const double fontSize = FontSize * (textScale > 0 ? textScale : 1.0);
    const bool dark = colours == PlotOptions::Colours::Dark;
    // Cleared before any return below, so an earlier cursor never stays on the overlay.
    DrawArea& overlay = chart.clearOverlay();
    const int left = chart.plotAreaLeft();
    const int right = chart.plotAreaRight();
    const int top = chart.plotAreaTop();
    const int bottom = chart.plotAreaBottom();

    const double value = chart.nearestXValue(pixelX);
    // The line goes to the sample's own pixel, which may differ from pixelX.
    const int x = chart.pixelXOfValue(value);
    // Emptied before the early returns, so the caller never keeps values from an earlier call.
    if (compared != nullptr) {
        compared->clear();
    }
    // Left of the plot area nothing is drawn, but the caller still gets the value.
    if (x < left) {
        return value;
    }

    overlay.vline(top, bottom, x, dark ? DarkLineColour : LineColour);

    const SummaryAt summary = summaryAt(chart, value);
    LabelBox time = summary.summary != nullptr ? summaryTimeLabel(*summary.summary, wallClockZero)
                                               : timeLabel(value, wallClockZero);
    if (dark) {
        time.background = DarkTimeBoxColour;
    }
    const TTFText timeText = overlay.text(time, FontFile, fontSize);
    // Centred on the line, then pushed back inside the chart: in a chart 600 wide a label 100 wide
    // at x = 590 starts at 500 instead of 540. The limit at 0 comes last, so a label wider than
    // the chart keeps its beginning in view.
    const int timeLeft = std::max(std::min(x - timeText.width() / 2, chart.width() - timeText.width()), 0);
    overlay.drawText(timeText, timeLeft, bottom + 2, LabelTextColour, TTFText::TopLeft);

    // A summary takes the place of everything below: on this path bandText isn't asked and
    // compared stays empty.
    if (summary.summary != nullptr) {
        const ColumnSummary& column = *summary.summary;
        const bool smoke = summary.layer->look() == SpreadLayer::Look::Smoke;
        const Colour colour = summary.layer->lossColour(column.lostShare());
        // Beside the median's dot, or at the top of the span; a column without replies at the
        // plot's bottom.
        int y = bottom - 10;
        if (column.replies() > 0) {
            // The limits keep the label off the plot's edges when the value lies outside the
            // scale; with top 20 and bottom 220, y stays from 28 to 210. The smoke's dot uses the
            // same y, so it moves along with its label.
            y = std::clamp(chart.pixelYOfValue(smoke ? column.p50 : column.highest, summary.layer->yAxis()),
                           top + 8, bottom - 10);
            if (smoke) {
                overlay.circle(x, y, DotRadius, DotRadius, colour, colour);
            }
        }
        const QString text = summaryValueText(column, smoke ? SummaryValues::Smoke : SummaryValues::Span);
        const TTFText label =
            overlay.text({QLatin1Char(' ') + text + QLatin1Char(' '), colour}, FontFile, fontSize);
        const Colour valueText = dark ? DarkValueTextColour : LabelTextColour;
        // A wide column's middle may lie past the plot's edge: its label stays inside.
        const int anchor = std::clamp(x, left, right);
        if (anchor <= (left + right) / 2) {
            overlay.drawText(label, anchor + LabelOffset, y, valueText, TTFText::Left);
        } else {
            overlay.drawText(label, anchor - LabelOffset, y, valueText, TTFText::Right);
        }
        return value;
    }

    // The boxes at the top of the line, one under the other: what happened on the band, then the
    // other series' values.
    int boxTop = top + 2;
    // Each call moves boxTop down by the box's height and one pixel, so the order of the calls is
    // the order on screen. A first box 14 high at 22 puts the next one at 37.
    auto drawBox = [&](const TTFText& box, Colour text) {
        if (x <= (left + right) / 2) {
            overlay.drawText(box, x + LabelOffset, boxTop, text, TTFText::TopLeft);
        } else {
            overlay.drawText(box, x - LabelOffset - box.width(), boxTop, text, TTFText::TopLeft);
        }
        boxTop += box.height() + 1;
    };
    // An empty std::function would throw when called, so it is tested first.
    if (const QString band = bandText ? bandText(value) : QString(); !band.isEmpty()) {
        drawBox(overlay.text(bandLabel(band), FontFile, fontSize), LabelTextColour);
    }
    // Series without a sample here are listed too, with "-" in their box and nullopt in compared.
    for (const ComparedValue& other : comparedValues(chart, value)) {
        drawBox(overlay.text(comparedLabel(other), FontFile, fontSize), textOn(other.colour));
        if (compared != nullptr) {
            compared->push_back(other);
        }
    }

    for (int z = 0; z < chart.layerCount(); ++z) {
        const Layer& layer = chart.layerByZ(z);
        // These already have their boxes at the top of the line.
        if (layer.isComparison()) {
            continue;
        }
        const int index = layer.xIndexOf(value, 0.0);
        for (int set = 0; set < layer.dataSetCount(); ++set) {
            const DataSet& dataSet = layer.dataSetByZ(set);
            const int y = chart.pixelYOfValue(dataSet.position(index), dataSet.yAxis());
            // A value outside the plot's height gets neither dot nor label, and the same goes for
            // transparent and unnamed data sets.
            if (y < top || y > bottom || ChartColour::isTransparent(dataSet.colour()) ||
                dataSet.name().isEmpty()) {
                continue;
            }
            overlay.circle(x, y, DotRadius, DotRadius, dataSet.colour(), dataSet.colour());
            // Built before it is placed, because its height limits how low it may go: for a label
            // 15 high the lower part is 15 - 7 = 8, so its middle stays at bottom - 7 or above
            // while the dot keeps its true y.
            const TTFText label =
                overlay.text(valueLabel(dataSet.colour(), dataSet.labelValue(index)), FontFile, fontSize);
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
