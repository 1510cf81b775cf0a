#include "chart/XYChart.h"

#include <QPainter>

namespace {
// 96 dpi, so that point sizes give the same pixels on every screen.
constexpr int DotsPerMeter = 3780;

QImage blankImage(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(DotsPerMeter);
    image.setDotsPerMeterY(DotsPerMeter);
    image.fill(colour);
    return image;
}
} // namespace

XYChart::XYChart(int width, int height, Colour background, Colour border)
    : width_(std::max(1, width)), height_(std::max(1, height)), background_(background), border_(border),
      plotWidth_(width_ - 1), plotHeight_(height_ - 1),
      overlay_(blankImage(width_, height_, Qt::transparent)) {}

XYChart::~XYChart() = default;

void XYChart::setPlotArea(int left, int top, int width, int height, Fill background, Colour, Colour, Colour,
                          Colour) {
    plotLeft_ = left;
    plotTop_ = top;
    plotWidth_ = width;
    plotHeight_ = height;
    plotBackground_ = background;
    rendered_ = false;
}

const QImage& XYChart::image() const {
    if (!rendered_) {
        render();
    }
    return image_;
}

void XYChart::render() const {
    image_ = blankImage(width_, height_, ChartColour::toQColor(background_));
    QPainter painter(&image_);
    painter.fillRect(QRectF(plotLeft_, plotTop_, plotWidth_ + 1, plotHeight_ + 1), plotBackground_.toBrush());
    rendered_ = true;
}
