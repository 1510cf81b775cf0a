// A y label inside the plot area stays readable where the line runs through it: its glyphs are
// drawn over the line, and a ring of one pixel around them shows the plot background.
#include "chart/render/ChartRenderer.h"
#include "chart/render/XYChart.h"

#include <gtest/gtest.h>

namespace {
constexpr Colour LabelColour = 0x336699;
constexpr Colour LineColour = 0x008800;
// The label of the tick at 20 sits above its grid line at y 80, from about y 67 down: a line at 26
// (rows 73 and 74) runs through the middle of its glyphs.
constexpr double LineValue = 26.0;

enum class Line { Absent, ThroughLabel };

QImage picture(Line line, Axis::LabelHalo halo, Colour labelColour = LabelColour) {
    XYChart chart(200, 120);
    chart.setPlotArea(0, 0, 199, 100, XYChart::linearGradientColour(0, 0, 0, 100, 0xF0F6FF, 0xA0C0FF),
                      ChartColour::Transparent, ChartColour::White, ChartColour::White);
    chart.xAxis().setLinearScale(0, 10, Axis::NoTicks);
    Axis& yAxis = chart.yAxis();
    yAxis.setLinearScale(0, 100, 20);
    yAxis.setColours(ChartColour::Transparent, labelColour);
    yAxis.setLabelStyle(QStringLiteral("arialbd.ttf"), 10, labelColour);
    yAxis.setLabelGap(-1);
    yAxis.setLabelAlignment(Axis::LabelAlignment::TowardsFarEnd, 3);
    yAxis.setLabelHalo(halo);
    if (line == Line::ThroughLabel) {
        LineLayer& layer = chart.addLineLayer();
        const std::vector<double> values{LineValue, LineValue};
        const std::vector<double> times{0.0, 10.0};
        layer.addDataSet(values, LineColour, QStringLiteral("line"));
        layer.setXData(times);
        layer.setLineWidth(2);
    }
    ChartRenderer::render(chart);
    return chart.image();
}

TEST(LabelHalo, GlyphsAndTheirRingShowOverTheLineAsWithoutIt) {
    const QImage plain = picture(Line::Absent, Axis::LabelHalo::PlotBackground, ChartColour::Transparent);
    const QImage labelled = picture(Line::Absent, Axis::LabelHalo::PlotBackground);
    const QImage crossed = picture(Line::ThroughLabel, Axis::LabelHalo::PlotBackground);
    const QImage crossedWithoutHalo = picture(Line::ThroughLabel, Axis::LabelHalo::None);

    // Without a line the halo changes nothing.
    EXPECT_EQ(labelled, picture(Line::Absent, Axis::LabelHalo::None));

    // The glyphs of the labels: where the labels make a difference.
    auto isGlyph = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < plain.width() && y < plain.height() &&
               plain.pixel(x, y) != labelled.pixel(x, y);
    };
    int glyphPixels = 0;
    int ringPixels = 0;
    int ringPixelsCrossedWithoutHalo = 0;
    for (int y = 0; y <= 100; ++y) {
        for (int x = 0; x < 60; ++x) {
            bool nearGlyph = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    nearGlyph = nearGlyph || isGlyph(x + dx, y + dy);
                }
            }
            if (!nearGlyph) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
            EXPECT_EQ(crossed.pixel(x, y), labelled.pixel(x, y));
            if (isGlyph(x, y)) {
                ++glyphPixels;
            } else if (y == 73 || y == 74) {
                ++ringPixels;
                ringPixelsCrossedWithoutHalo += crossedWithoutHalo.pixel(x, y) != labelled.pixel(x, y);
            }
        }
    }
    EXPECT_GT(glyphPixels, 20);
    // The line runs through the ring; without the halo it shows there.
    EXPECT_GT(ringPixels, 5);
    EXPECT_EQ(ringPixelsCrossedWithoutHalo, ringPixels);
    // Away from the label the line is drawn as ever.
    EXPECT_EQ(crossed.pixel(150, 74), crossedWithoutHalo.pixel(150, 74));
    EXPECT_NE(crossed.pixel(150, 74), labelled.pixel(150, 74));
}
} // namespace
