#include "chart/render/ChartRenderer.h"

#include "chart/core/LineDecimation.h"
#include "chart/render/ChartChange.h"
#include "chart/render/ChartFont.h"
#include "chart/render/DrawingSurface.h"
#include "chart/render/PainterBands.h"
#include "chart/render/SpreadDrawing.h"
#include "chart/render/TTFText.h"
#include "chart/render/XYChart.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
LinearTransform transformOf(const Axis& axis) {
    return {axis.lowerLimit(), axis.upperLimit(), axis.pixelOf(axis.lowerLimit()),
            axis.pixelOf(axis.upperLimit())};
}

QRect plotRect(const XYChart& chart, int grow = 0) {
    return QRect(chart.plotAreaLeft() - grow, chart.plotAreaTop() - grow,
                 chart.plotAreaRight() - chart.plotAreaLeft() + 1 + 2 * grow,
                 chart.plotAreaBottom() - chart.plotAreaTop() + 1 + 2 * grow);
}

// While a part of a chart is drawn: that part, and the clip of the layers in a whole drawing.
//
// Drawing a part clips to it, but what the rasterizer draws (anti-aliased and slanted lines,
// polygons) keeps the layers' clip of a whole drawing: cut at another edge, the rasterizer shifts
// its pixels there by a shade. Such shapes then reach outside the part, which is therefore drawn
// on a scratch image.
struct Part {
    QRect area;
    QRect wholeClip;
};

// How far a shape reaches beyond its points: a line's half width, its square cap and the
// smoothed edge; or a glyph beyond its advance.
constexpr int ShapeReach = 4;

// Within a part, what the rasterizer draws keeps the layers' clip of a whole drawing (see Part).
void clipAsWhole(QPainter& painter, const std::optional<Part>& part) {
    if (part) {
        painter.setClipRect(part->wholeClip);
    }
}

// The colours a gradient whose ends share one x gives rows 0 to bottom, as the painter fills them.
// A plot's gradient is the same redraw after redraw, and filling a column of a thousand rows
// with it costs the painter a gradient step for each: it is worked out once and kept, one for
// each thread.
const std::vector<QRgb>& verticalGradientRows(const Fill& fill, int bottom) {
    struct Kept {
        Fill fill;
        std::vector<QRgb> rows;
    };
    thread_local Kept kept;
    if (kept.fill == fill && int(kept.rows.size()) > bottom) {
        return kept.rows;
    }
    QImage column(1, bottom + 1, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&column);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QBrush brush = fill.toBrush();
        forEachPainterBand(column.rect(), [&](const QRect& band) { painter.fillRect(band, brush); });
    }
    kept.fill = fill;
    kept.rows.resize(std::size_t(bottom) + 1);
    for (int y = 0; y <= bottom; ++y) {
        kept.rows[std::size_t(y)] = reinterpret_cast<const QRgb*>(column.constScanLine(y))[0];
    }
    return kept.rows;
}

// A gradient whose ends share one x gives every row a single colour: its first column is written
// from the rows kept above and each row is filled from it, a memory fill instead of a gradient
// step per pixel.
void fillPlotBackground(DrawingSurface& surface, const QRect& plot, const Fill& fill) {
    // Within the part drawn, every row still has one colour: its first column stands for the row.
    const bool vertical = fill.kind == Fill::Kind::LinearGradient && fill.startX == fill.endX;
    const bool byFirstColumn = vertical && fill.isOpaque() &&
                               surface.image().format() == QImage::Format_ARGB32_Premultiplied &&
                               surface.image().devicePixelRatio() == 1.0 && !plot.isEmpty();
    if (!byFirstColumn) {
        surface.paint([&](QPainter& painter) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(plot, fill.toBrush());
        });
        return;
    }
    const std::vector<QRgb>& rows = verticalGradientRows(fill, plot.bottom());
    surface.write([&](QImage& image) {
        uchar* const bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            reinterpret_cast<QRgb*>(bits + y * stride)[plot.left()] = rows[std::size_t(y)];
        }
    });
    surface.extendFirstColumn(plot);
}

void drawGrid(DrawingSurface& surface, const XYChart& chart) {
    const QRect plot = plotRect(chart);
    surface.setClip(plot);
    if (!ChartColour::isTransparent(chart.verticalGridColour())) {
        std::vector<QRect> verticals;
        for (double tick : chart.xAxis().majorTicks()) {
            const int x = roundedPixel(chart.xAxis().pixelOf(tick));
            if (x >= plot.left() && x <= plot.right()) {
                verticals.emplace_back(x, plot.top(), 1, plot.height());
            }
        }
        surface.fill(verticals, chart.verticalGridColour());
    }
    if (!ChartColour::isTransparent(chart.horizontalGridColour())) {
        const Axis& yAxis = chart.yAxis().majorTicks().empty() ? chart.yAxis2() : chart.yAxis();
        std::vector<QRect> horizontals;
        for (double tick : yAxis.majorTicks()) {
            const int y = roundedPixel(yAxis.pixelOf(tick));
            if (y >= plot.top() && y <= plot.bottom()) {
                horizontals.emplace_back(plot.left(), y, plot.width(), 1);
            }
        }
        // An opaque line is the same pixels however it is filled; the painter blends others its
        // own way.
        if (ChartColour::isOpaque(chart.horizontalGridColour())) {
            surface.fill(horizontals, chart.horizontalGridColour());
        } else {
            surface.paint([&](QPainter& painter) {
                for (const QRect& line : horizontals) {
                    painter.fillRect(line, ChartColour::toQColor(chart.horizontalGridColour()));
                }
            });
        }
    }
}

struct PointRange {
    int first = 0;
    int count = 0;
};

// Of the first count points of a layer placed by its x data, those whose drawing can reach into
// the part drawn, reach pixels beside them, and one more on either side for the lines and edges
// that cross its edges. A pixel column or area cut short at either end is drawn differently, but
// it lies farther from the part than any drawing reaches. (Drawing that bridges missing points
// may come from anywhere: all of it is taken, as for a whole chart.)
PointRange pointsReaching(const Layer& layer, const LinearTransform& xTransform, int count,
                          const std::optional<Part>& part, int reach) {
    if (!part || !layer.breaksAtNoValue()) {
        return {0, count};
    }
    const double low = std::min(xTransform.toValue(part->area.left() - reach),
                                xTransform.toValue(part->area.right() + reach));
    const double high = std::max(xTransform.toValue(part->area.left() - reach),
                                 xTransform.toValue(part->area.right() + reach));
    const std::optional<Layer::IndexRange> inside = layer.sortedPointsBetween(low, high, count);
    if (!inside) {
        return {0, count};
    }
    const int first = std::max(0, inside->first - 1);
    const int end = std::min(count, inside->end + 1);
    return {first, std::max(0, end - first)};
}

int columnOf(double x);

// Whether a dashed line leaves out pixel column `column`, of a chart whose x value 0 lies in
// column zeroColumn.
bool inDashGap(int column, int zeroColumn) {
    constexpr int Period = LineLayer::DashColumns + LineLayer::DashGapColumns;
    const std::int64_t place = (std::int64_t(column) - zeroColumn) % Period;
    return (place < 0 ? place + Period : place) >= LineLayer::DashColumns;
}

// The largest whole numbers not above first and second, for values well within the range of
// int (a span's ends are held to a million pixels): a line's spans are tens of thousands a
// redraw, and without an instruction for it the library's floor costs more than the rest of a
// span's work. Where the processor can, both at once.
inline std::pair<int, int> floorsOf(double first, double second) {
#if defined(__SSE2__)
    const __m128d values = _mm_set_pd(second, first);
    const __m128i truncated = _mm_cvttpd_epi32(values);
    // All ones (-1) in the lanes whose truncation lies above the value, moved to the ints' lanes.
    const __m128i above = _mm_shuffle_epi32(
        _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(truncated), values)), _MM_SHUFFLE(3, 3, 2, 0));
    const __m128i floors = _mm_add_epi32(truncated, above);
    return {_mm_cvtsi128_si32(floors), _mm_cvtsi128_si32(_mm_srli_si128(floors, 4))};
#else
    const auto floorOf = [](double value) {
        const int truncated = static_cast<int>(value);
        return truncated - (static_cast<double>(truncated) > value ? 1 : 0);
    };
    return {floorOf(first), floorOf(second)};
#endif
}

void drawLineLayer(DrawingSurface& surface, const XYChart& chart, const LineLayer& layer,
                   const std::optional<Part>& part) {
    const LinearTransform xTransform = transformOf(chart.xAxis());
    const LinearTransform yTransform = transformOf(layer.yAxis());
    const Decimation decimation =
        layer.fastLineMode() != LineLayer::FastLineMode::Off ? Decimation::PerPixelColumn : Decimation::None;
    const bool unsmoothed = layer.fastLineMode() == LineLayer::FastLineMode::Unsmoothed;
    const int lineWidth = std::max(1, layer.lineWidth());
    // Points are placed by their x data, or by index when the layer has none.
    std::vector<double> indexXs;
    const bool fullXData = int(layer.xData().size()) >= layer.pointCount();
    if (!fullXData) {
        indexXs.resize(std::size_t(layer.pointCount()));
        for (int i = 0; i < layer.pointCount(); ++i) {
            indexXs[std::size_t(i)] = layer.xValue(i);
        }
    }
    const double* xs = fullXData ? layer.xData().data() : indexXs.data();
    const bool dashed = layer.lineStyle() == LineLayer::LineStyle::Dashed;
    const int zeroColumn = dashed ? columnOf(xTransform.toPixel(0.0)) : 0;
    PixelPolyline line;
    LineStrokes strokes;
    std::vector<QRect> rects;
    std::vector<QLineF> segments;
    for (int z = layer.dataSetCount() - 1; z >= 0; --z) {
        const DataSet& dataSet = layer.dataSetByZ(z);
        if (ChartColour::isTransparent(dataSet.colour())) {
            continue;
        }
        const auto [first, count] =
            fullXData ? pointsReaching(layer, xTransform, std::min(dataSet.size(), layer.pointCount()), part,
                                       lineWidth + ShapeReach)
                      : PointRange{0, std::min(dataSet.size(), layer.pointCount())};
        const double* values = dataSet.values().data() + first;
        const double* pointXs = xs + first;
        std::vector<double> keptX, keptY;
        if (!layer.breaksAtNoValue()) {
            // A visible gap colour bridges missing points: leave them out.
            for (int i = 0; i < count; ++i) {
                if (values[i] != DataSet::NoValue) {
                    keptX.push_back(pointXs[i]);
                    keptY.push_back(values[i]);
                }
            }
        }
        const bool kept = !layer.breaksAtNoValue();
        const double* lineXs = kept ? keptX.data() : pointXs;
        const double* lineYs = kept ? keptY.data() : values;
        const int lineCount = kept ? int(keptX.size()) : count;
        const int firstColumn = chart.plotAreaLeft() - lineWidth;
        const int lastColumn = chart.plotAreaRight() + lineWidth;
        if (unsmoothed && layer.xDataSorted()) {
            toColumnStrokes(lineXs, lineYs, lineCount, DataSet::NoValue, xTransform, yTransform, firstColumn,
                            lastColumn, strokes);
        } else {
            toPixelPolyline(lineXs, lineYs, lineCount, DataSet::NoValue, xTransform, yTransform, decimation,
                            line);
            toStrokes(line, firstColumn, lastColumn, strokes);
        }

        const QColor colour = ChartColour::toQColor(dataSet.colour());
        rects.clear();
        rects.reserve(strokes.spans.size() + strokes.dots.size());
        const int spread = (lineWidth - 1) / 2;
        const double halfWidth = lineWidth / 2.0;
        for (std::size_t i = 0; i < strokes.spans.size(); ++i) {
            const LineStrokes::Span& span = strokes.spans[i];
            const int column = strokes.firstColumn + int(i);
            if (span.top > span.bottom || (dashed && inDashGap(column, zeroColumn))) {
                continue;
            }
            const auto [top, bottom] = floorsOf(std::max(span.top, -1e6) - halfWidth + 0.5,
                                                std::min(span.bottom, 1e6) + halfWidth - 0.5);
            rects.emplace_back(QPoint(column - spread, top), QPoint(column - spread + lineWidth - 1, bottom));
        }
        for (const PixelPoint& dot : strokes.dots) {
            if (dashed && inDashGap(int(std::floor(dot.x)), zeroColumn)) {
                continue;
            }
            rects.emplace_back(int(std::floor(dot.x)) - spread, int(std::floor(dot.y + 0.5)) - lineWidth / 2,
                               lineWidth, lineWidth);
        }
        surface.fill(rects, dataSet.colour());

        segments.clear();
        for (const LineStrokes::Segment& segment : strokes.segments) {
            // Of a part, only the segments that reach into it: the rest of a long line would be
            // drawn outside, for nothing.
            if (part &&
                (std::max(segment.from.x, segment.to.x) + lineWidth + ShapeReach < part->area.left() ||
                 std::min(segment.from.x, segment.to.x) - lineWidth - ShapeReach > part->area.right())) {
                continue;
            }
            // A dashed line's segment goes with the column of its middle.
            if (dashed && inDashGap(columnOf((segment.from.x + segment.to.x) / 2.0), zeroColumn)) {
                continue;
            }
            segments.emplace_back(segment.from.x, segment.from.y, segment.to.x, segment.to.y);
        }
        if (segments.empty()) {
            continue;
        }
        surface.paint([&](QPainter& painter) {
            QPen pen(colour, lineWidth);
            pen.setCapStyle(Qt::SquareCap);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(pen);
            clipAsWhole(painter, part);
            painter.drawLines(segments.data(), int(segments.size()));
        });
    }
}

// The outline of an area piece, as one-pixel rectangles where its edges run along the pixel grid
// (always so for timeout bands) and as lines elsewhere. Qt strokes half-transparent cosmetic lines
// on a slow path, about a quarter of a millisecond for each short polygon, while rectangles are
// filled in one batch.
void addOutline(const QPolygonF& piece, std::vector<QRect>& rects, std::vector<QLineF>& lines) {
    const int count = int(piece.size());
    // A piece within one pixel column is all outline: one rectangle, not four on top of each other.
    const int column = int(std::floor(piece.first().x()));
    if (std::all_of(piece.begin(), piece.end(),
                    [&](const QPointF& point) { return int(std::floor(point.x())) == column; })) {
        const auto [low, high] = std::minmax_element(
            piece.begin(), piece.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        const int top = int(std::floor(low->y()));
        rects.emplace_back(column, top, 1, int(std::floor(high->y())) - top + 1);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const QPointF from = piece[i];
        const QPointF to = piece[(i + 1) % count];
        const int fromX = int(std::floor(from.x()));
        const int toX = int(std::floor(to.x()));
        const int fromY = int(std::floor(from.y()));
        const int toY = int(std::floor(to.y()));
        if (fromX == toX) {
            rects.emplace_back(fromX, std::min(fromY, toY), 1, std::abs(toY - fromY) + 1);
        } else if (fromY == toY) {
            rects.emplace_back(std::min(fromX, toX), fromY, std::abs(toX - fromX) + 1, 1);
        } else {
            lines.emplace_back(from, to);
        }
    }
}

// A piece whose points all have one value is a rectangle (every timeout band is): it goes
// straight into the image; other shapes through the painter.
void fillPiece(DrawingSurface& surface, const QPolygonF& piece, Colour colour,
               const std::optional<Part>& part) {
    const bool flat = std::all_of(piece.begin(), piece.end() - 2,
                                  [&](const QPointF& point) { return point.y() == piece.first().y(); });
    if (!flat) {
        surface.paint([&](QPainter& painter) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ChartColour::toQColor(colour));
            clipAsWhole(painter, part);
            painter.drawPolygon(piece);
        });
        return;
    }
    // Pixels whose centres lie inside, as the painter's own fill would take them.
    const QRectF area = QRectF(piece[0], piece[piece.size() - 2]).normalized();
    const int left = int(std::ceil(area.left() - 0.5));
    const int right = int(std::ceil(area.right() - 0.5)) - 1;
    const int top = int(std::ceil(area.top() - 0.5));
    const int bottom = int(std::ceil(area.bottom() - 0.5)) - 1;
    if (left <= right && top <= bottom) {
        surface.fill(QRect(QPoint(left, top), QPoint(right, bottom)), colour);
    }
}

// The pixel column of a point at pixel x. x is first rounded to 1/4096 of a pixel: a chart that
// follows a run moves by whole pixels, give or take a rounding error far below that, and a point
// on a column's edge (sample times and spans are often round numbers) must land in the same
// column of the moved picture as of one drawn anew. Integer arithmetic: a view holds 50,000
// points, and the library's rounding is a call each.
int columnOf(double x) {
    constexpr double Grain = 4096.0;
    // Shifted to be positive, so that the conversion, which cuts towards zero, rounds down.
    constexpr double Shift = 4294967296.0;
    const auto grains = static_cast<std::int64_t>(std::clamp(x, -1e6, 1e6) * Grain + 0.5 + Shift) -
                        static_cast<std::int64_t>(Shift);
    return int(grains >> 12);
}

// An area layer shaded by the share of points in each column (AreaLayer::Shading).
void drawShareColumns(DrawingSurface& surface, const XYChart& chart, const AreaLayer& layer,
                      const std::optional<Part>& part) {
    const Axis& yAxis = layer.yAxis();
    // Rows whose centres lie between the zero line and 1, as a solid area's fill takes them.
    const double zeroY = layer.basePixel();
    const double fullY = std::clamp(yAxis.pixelOf(1.0), -1e6, 1e6);
    const int top = int(std::ceil(std::min(zeroY, fullY) - 0.5));
    const int height = int(std::ceil(std::max(zeroY, fullY) - 0.5)) - top;
    if (height <= 0 || int(layer.xData().size()) < layer.pointCount()) {
        return;
    }
    const QRect clip = plotRect(chart, chart.clippingMargin());
    const int firstColumn = clip.left();
    const int lastColumn = clip.right();
    const PointRange points =
        pointsReaching(layer, transformOf(chart.xAxis()), layer.pointCount(), part, 1 + ShapeReach);
    struct Column {
        double shares = 0.0;
        int points = 0;
    };
    std::vector<Column> columns(std::size_t(lastColumn - firstColumn + 1));
    std::vector<std::pair<Colour, std::vector<QRect>>> fills;
    for (int z = layer.dataSetCount() - 1; z >= 0; --z) {
        const DataSet& dataSet = layer.dataSetByZ(z);
        if (ChartColour::isTransparent(dataSet.colour())) {
            continue;
        }
        std::fill(columns.begin(), columns.end(), Column{});
        // The column of the point before, while there is one with a value.
        bool afterPoint = false;
        int previous = 0;
        const double* values = dataSet.values().data();
        const double* xs = layer.xData().data();
        const int end = std::min(points.first + points.count, dataSet.size());
        // The x axis's transform as one multiplication a point.
        const LinearTransform xTransform = transformOf(chart.xAxis());
        const double pixelsPerValue =
            xTransform.valueHigh == xTransform.valueLow
                ? 0.0
                : (xTransform.pixelHigh - xTransform.pixelLow) / (xTransform.valueHigh - xTransform.valueLow);
        auto columnAt = [&](int i) {
            return columnOf(xTransform.pixelLow + (xs[i] - xTransform.valueLow) * pixelsPerValue);
        };
        const bool sorted = layer.xDataSorted() && pixelsPerValue > 0.0 &&
                            std::find(values + points.first, values + end, DataSet::NoValue) == values + end;
        if (sorted) {
            // Sorted points without gaps: each column's points are found by bisection, and only
            // the points about its edges are placed one by one, as below.
            auto firstFrom = [&](int column, int from) {
                const double edge = xTransform.valueLow + (column - xTransform.pixelLow) / pixelsPerValue;
                int index = int(std::lower_bound(xs + from, xs + end, edge) - xs);
                while (index < end && columnAt(index) < column) {
                    ++index;
                }
                while (index > from && columnAt(index - 1) >= column) {
                    --index;
                }
                return index;
            };
            int begin = firstFrom(firstColumn, points.first);
            for (int column = firstColumn; column <= lastColumn && begin < end; ++column) {
                const int next = firstFrom(column + 1, begin);
                Column& counted = columns[std::size_t(column - firstColumn)];
                if (next > begin) {
                    // Four sums side by side: one would wait for each addition before the next.
                    double shares[4] = {0.0, 0.0, 0.0, 0.0};
                    int i = begin;
                    for (; i + 4 <= next; i += 4) {
                        for (int lane = 0; lane < 4; ++lane) {
                            shares[lane] += std::clamp(values[i + lane], 0.0, 1.0);
                        }
                    }
                    for (; i < next; ++i) {
                        shares[0] += std::clamp(values[i], 0.0, 1.0);
                    }
                    counted = {(shares[0] + shares[1]) + (shares[2] + shares[3]), next - begin};
                } else if (begin > points.first) {
                    // Passed over between the point before and the next: the next one's share.
                    counted = {std::clamp(values[begin], 0.0, 1.0), 1};
                }
                begin = next;
            }
        } else {
            // The points of one column follow each other: they are summed here and stored once.
            Column run;
            auto storeRun = [&] {
                if (run.points > 0 && previous >= firstColumn && previous <= lastColumn) {
                    Column& counted = columns[std::size_t(previous - firstColumn)];
                    counted.shares += run.shares;
                    counted.points += run.points;
                }
                run = {};
            };
            for (int i = points.first; i < end; ++i) {
                const double value = values[i];
                const double x = xs[i];
                if (value == DataSet::NoValue || x == DataSet::NoValue) {
                    storeRun();
                    afterPoint = false;
                    continue;
                }
                const int column = columnOf(xTransform.pixelLow + (x - xTransform.valueLow) * pixelsPerValue);
                const double share = std::clamp(value, 0.0, 1.0);
                if (!afterPoint || column != previous) {
                    storeRun();
                    // The columns passed over since the point before take this point's share.
                    if (afterPoint) {
                        for (int between = std::max(previous + 1, firstColumn);
                             between < std::min(column, lastColumn + 1); ++between) {
                            columns[std::size_t(between - firstColumn)] = {share, 1};
                        }
                    }
                }
                run.shares += share;
                ++run.points;
                previous = column;
                afterPoint = true;
            }
            storeRun();
        }
        // One queued fill for each opacity, its columns joined where they meet.
        const int opacity = 255 - int(dataSet.colour() >> 24);
        std::vector<std::vector<QRect>> byOpacity(std::size_t(opacity + 1));
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const Column& counted = columns[std::size_t(column - firstColumn)];
            if (counted.points == 0) {
                continue;
            }
            const int shaded = int(std::lround(opacity * counted.shares / counted.points));
            if (shaded == 0) {
                continue;
            }
            std::vector<QRect>& rects = byOpacity[std::size_t(shaded)];
            if (!rects.empty() && rects.back().right() == column - 1) {
                rects.back().setRight(column);
            } else {
                rects.emplace_back(column, top, 1, height);
            }
        }
        for (int shaded = 1; shaded <= opacity; ++shaded) {
            if (!byOpacity[std::size_t(shaded)].empty()) {
                surface.fill(byOpacity[std::size_t(shaded)],
                             (Colour(255 - shaded) << 24) | (dataSet.colour() & 0xFFFFFFu));
            }
        }
    }
}

// Areas keep crisp pixel edges, drawn without anti-aliasing: anti-aliased filling of tall shapes
// costs time in proportion to their height, and a thin band still shows as its one-pixel outline.
void drawAreaLayer(DrawingSurface& surface, const XYChart& chart, const AreaLayer& layer,
                   const std::optional<Part>& part) {
    if (layer.shading() == AreaLayer::Shading::ByShareInColumn) {
        drawShareColumns(surface, chart, layer, part);
        return;
    }
    const Axis& yAxis = layer.yAxis();
    const double zeroY = layer.basePixel();
    const bool outlined = !ChartColour::isTransparent(layer.borderColour());
    // Edges are one pixel wide.
    const PointRange points =
        int(layer.xData().size()) >= layer.pointCount()
            ? pointsReaching(layer, transformOf(chart.xAxis()), layer.pointCount(), part, 1 + ShapeReach)
            : PointRange{0, layer.pointCount()};
    std::vector<QRect> outlineRects;
    std::vector<QLineF> outlineLines;
    for (int z = layer.dataSetCount() - 1; z >= 0; --z) {
        const DataSet& dataSet = layer.dataSetByZ(z);
        const bool filled = !ChartColour::isTransparent(dataSet.colour());
        QPolygonF piece;
        auto drawPiece = [&] {
            // A piece of a single point has no width and draws nothing.
            if (piece.size() >= 2) {
                piece << QPointF(piece.last().x(), zeroY) << QPointF(piece.first().x(), zeroY);
                if (filled) {
                    fillPiece(surface, piece, dataSet.colour(), part);
                }
                if (outlined) {
                    addOutline(piece, outlineRects, outlineLines);
                }
            }
            piece.clear();
        };
        const int end = points.first + points.count;
        const double* values = dataSet.values().data();
        const int stored = std::clamp(dataSet.size(), points.first, end);
        for (int i = points.first; i < end;) {
            // A band series is missing values but for a few points around each timeout: its runs
            // of them are passed over at the speed of memory.
            if (i < stored && values[i] == DataSet::NoValue) {
                i = int(std::find_if(values + i, values + stored,
                                     [](double value) { return value != DataSet::NoValue; }) -
                        values);
                if (layer.breaksAtNoValue()) {
                    drawPiece();
                }
                continue;
            }
            const double value = dataSet.value(i);
            const double x = layer.xValue(i);
            ++i;
            if (value == DataSet::NoValue || x == DataSet::NoValue) {
                if (layer.breaksAtNoValue()) {
                    drawPiece();
                }
                continue;
            }
            piece << QPointF(std::clamp(chart.xAxis().pixelOf(x), -1e6, 1e6),
                             std::clamp(yAxis.pixelOf(value), -1e6, 1e6));
        }
        drawPiece();
    }
    if (outlined) {
        const QColor border = ChartColour::toQColor(layer.borderColour());
        surface.fill(outlineRects, layer.borderColour());
        if (!outlineLines.empty()) {
            surface.paint([&](QPainter& painter) {
                painter.setPen(QPen(border, 0));
                clipAsWhole(painter, part);
                painter.drawLines(outlineLines.data(), int(outlineLines.size()));
            });
        }
    }
}

void drawAxisLine(QPainter& painter, const XYChart& chart, const Axis& axis) {
    const QRect plot = plotRect(chart);
    constexpr int TickLength = 3;
    const Colour line = axis.lineColour();
    const Colour tick = axis.tickColour();
    const bool horizontal = axis.edge() == Axis::Edge::Bottom;
    const int at = horizontal ? plot.bottom() : axis.edge() == Axis::Edge::Left ? plot.left() : plot.right();
    if (!ChartColour::isTransparent(line)) {
        const QRect rect =
            horizontal ? QRect(plot.left(), at, plot.width(), 1) : QRect(at, plot.top(), 1, plot.height());
        painter.fillRect(rect, ChartColour::toQColor(line));
    }
    if (ChartColour::isTransparent(tick)) {
        return;
    }
    for (double value : axis.majorTicks()) {
        const int position = roundedPixel(axis.pixelOf(value));
        if (horizontal) {
            painter.fillRect(QRect(position, at + 1, 1, TickLength), ChartColour::toQColor(tick));
        } else {
            const int x = axis.edge() == Axis::Edge::Left ? at - TickLength : at + 1;
            painter.fillRect(QRect(x, position, TickLength, 1), ChartColour::toQColor(tick));
        }
    }
}

// Calls place(text, x, y, alignment) for each label of the axis, where it goes.
template <typename Place> void placeAxisLabels(const XYChart& chart, const Axis& axis, Place&& place) {
    if (ChartColour::isTransparent(axis.labelColour()) || axis.majorTicks().empty()) {
        return;
    }
    const QRect plot = plotRect(chart);
    const QFont font = ChartFont::fromFile(axis.labelFontFile(), axis.labelPointSize());
    const int gap = axis.labelGap();
    for (double value : axis.labelledTicks()) {
        const int tick = roundedPixel(axis.pixelOf(value));
        const TTFText text(axis.label(value), font);
        const bool towardsFarEnd = axis.labelAlignment() == Axis::LabelAlignment::TowardsFarEnd;
        switch (axis.edge()) {
        case Axis::Edge::Bottom: {
            // Below the axis line, or above it inside the plot area for a negative gap.
            const int y = gap >= 0 ? plot.bottom() + 1 + gap : plot.bottom() + gap;
            const int vertical = gap >= 0 ? 0 : 1; // 0: top edge at y, 1: bottom edge at y
            const int x = towardsFarEnd ? tick : tick - text.width() / 2;
            // A label that would run past the chart's right edge is dropped, not cut.
            if (x + text.width() > chart.width()) {
                continue;
            }
            place(text, x, y, vertical == 0 ? TTFText::TopLeft : TTFText::BottomLeft);
            break;
        }
        case Axis::Edge::Left:
        case Axis::Edge::Right: {
            const bool left = axis.edge() == Axis::Edge::Left;
            const int line = left ? plot.left() : plot.right();
            // A positive gap puts labels outside the plot area, a negative one inside it.
            const bool labelLeftOfLine = left == (gap >= 0);
            const int x = labelLeftOfLine ? line - std::abs(gap) : line + std::abs(gap);
            const int y = towardsFarEnd ? tick : tick + text.height() / 2;
            place(text, x, y, labelLeftOfLine ? TTFText::BottomRight : TTFText::BottomLeft);
            break;
        }
        }
    }
}

// The labels of the chart's axes, each laid out once, where they go. Every part of a chart that
// is drawn, and the halos under its labels, look at all of them, and laying a text out is the
// dearest step of a label.
class PlacedLabels {
public:
    struct Label {
        TTFText text;
        int x = 0;
        int y = 0;
        int alignment = 0;
    };

    explicit PlacedLabels(const XYChart& chart) : chart_(chart) {
        for (std::size_t i = 0; i < byAxis_.size(); ++i) {
            placeAxisLabels(chart, axisAt(i), [&](const TTFText& text, int x, int y, int alignment) {
                byAxis_[i].push_back({text, x, y, alignment});
            });
        }
    }

    const std::vector<Label>& of(const Axis& axis) const {
        for (std::size_t i = 0; i < byAxis_.size(); ++i) {
            if (&axisAt(i) == &axis) {
                return byAxis_[i];
            }
        }
        return byAxis_[0];
    }

private:
    const Axis& axisAt(std::size_t i) const {
        return i == 0 ? chart_.xAxis() : i == 1 ? chart_.yAxis() : chart_.yAxis2();
    }

    const XYChart& chart_;
    std::array<std::vector<Label>, 3> byAxis_;
};

// The box a label may draw in.
QRect labelReach(const TTFText& text, int x, int y, int alignment) {
    return text.boxAt(x, y, alignment).adjusted(-ShapeReach, -ShapeReach, ShapeReach, ShapeReach);
}

void drawAxisLabels(QPainter& painter, const PlacedLabels& labels, const Axis& axis, const QRect& area) {
    // A label wholly outside the part drawn is not drawn.
    for (const PlacedLabels::Label& label : labels.of(axis)) {
        if (labelReach(label.text, label.x, label.y, label.alignment).intersects(area)) {
            label.text.draw(painter, label.x, label.y, axis.labelColour(), label.alignment);
        }
    }
}

// What lies under the layers: the chart's background, the plot area's and its grid, in area.
void drawBackdrop(DrawingSurface& surface, const XYChart& chart, const QImage& image, const QRect& area) {
    const QColor background = ChartColour::toQColor(chart.background());
    const QRect plot = plotRect(chart).intersected(area);
    if (chart.plotAreaBackground().isVisible() && chart.plotAreaBackground().isOpaque()) {
        // Fill the chart background only around a plot area that covers what lies under it.
        surface.paint([&](QPainter& painter) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& rect : QRegion(image.rect()).subtracted(plot)) {
                forEachPainterBand(rect, [&](const QRect& band) { painter.fillRect(band, background); });
            }
        });
        fillPlotBackground(surface, plot, chart.plotAreaBackground());
    } else {
        surface.paint([&](QPainter& painter) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(image.rect(), background);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            if (chart.plotAreaBackground().isVisible()) {
                painter.fillRect(plot, chart.plotAreaBackground().toBrush());
            }
        });
    }
    drawGrid(surface, chart);
}

// The plot background under the labels of the axes that keep a halo, saved before the layers are
// drawn and given back around each label's glyphs after them.
class LabelHalos {
public:
    static constexpr int Width = 1;

    // Draws the backdrop under the halos of the labels that reach into area into image and keeps
    // it. It is drawn on its own, before the chart is drawn over it: drawn with the rest, it would
    // have to be drawn out first, and the layers' fills could no longer copy their rows from the
    // row above (see RectBlender).
    LabelHalos(const XYChart& chart, const PlacedLabels& labels, QImage& image, const QRect& area) {
        if (!anyIn(chart)) {
            return;
        }
        QRect reach;
        for (const Axis* axis : axes(chart)) {
            if (axis->labelHalo() != Axis::LabelHalo::PlotBackground) {
                continue;
            }
            for (const PlacedLabels::Label& label : labels.of(*axis)) {
                const QRect box = label.text.boxAt(label.x, label.y, label.alignment)
                                      .adjusted(-Width, -Width, Width, Width);
                const QRect kept = box.intersected(area).intersected(image.rect());
                if (!kept.isEmpty()) {
                    saved_.push_back({box, kept, QImage(), &label.text.nearGlyphs(Width)});
                    reach |= kept;
                }
            }
        }
        if (saved_.empty()) {
            return;
        }
        {
            DrawingSurface surface(image, reach);
            drawBackdrop(surface, chart, image, reach);
        }
        for (Saved& halo : saved_) {
            halo.pixels = image.copy(halo.kept);
        }
    }

    // Puts the saved pixels back where a glyph lies within Width pixels; the labels are drawn
    // over them afterwards.
    void restore(QImage& image) const {
        uchar* const bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        for (const Saved& halo : saved_) {
            for (int y = halo.kept.top(); y <= halo.kept.bottom(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
                const auto* from = reinterpret_cast<const QRgb*>(
                    halo.pixels.constBits() + (y - halo.kept.top()) * halo.pixels.bytesPerLine());
                for (int x = halo.kept.left(); x <= halo.kept.right(); ++x) {
                    if (halo.nearGlyphs->at(x - halo.box.left(), y - halo.box.top())) {
                        row[x] = from[x - halo.kept.left()];
                    }
                }
            }
        }
    }

    bool empty() const { return saved_.empty(); }

    static bool anyIn(const XYChart& chart) {
        const std::array<const Axis*, 3> all = axes(chart);
        return std::any_of(all.begin(), all.end(),
                           [](const Axis* axis) { return axis->labelHalo() != Axis::LabelHalo::None; });
    }

private:
    static std::array<const Axis*, 3> axes(const XYChart& chart) {
        return {&chart.xAxis(), &chart.yAxis(), &chart.yAxis2()};
    }

    struct Saved {
        QRect box;
        QRect kept;
        QImage pixels;
        // Over box: the pixels whose backdrop is given back.
        const TTFText::NearGlyphs* nearGlyphs;
    };

    std::vector<Saved> saved_;
};

// Draws the part `area` of the chart, laid out with its labels placed, into image.
void drawLaidOutPart(const XYChart& chart, const PlacedLabels& labels, QImage& image, const QRect& area);

// Draws the parts of the chart into its image, each on the side first (see Part).
void drawParts(XYChart& chart, const PlacedLabels& labels, const QRegion& parts) {
    QImage& canvas = chart.picture().canvas();
    QImage scratch = chart.picture().takeScratchImage();
    for (const QRect& part : parts) {
        drawLaidOutPart(chart, labels, scratch, part);
        // Rows by address: scanLine() checks for sharing on every call, a thousand times a strip.
        const auto rowBytes = std::size_t(part.width()) * sizeof(QRgb);
        const qsizetype left = part.left() * qsizetype(sizeof(QRgb));
        uchar* to = canvas.bits() + part.top() * canvas.bytesPerLine() + left;
        const uchar* from = scratch.constBits() + part.top() * scratch.bytesPerLine() + left;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            std::memcpy(to, from, rowBytes);
            to += canvas.bytesPerLine();
            from += scratch.bytesPerLine();
        }
    }
    chart.picture().giveBackScratchImage(std::move(scratch));
}

} // namespace

void ChartRenderer::render(XYChart& chart) {
    chart.layout();
    QImage& image = chart.picture().canvas();
    drawPart(chart, image, image.rect());
}

PictureUpdate ChartRenderer::renderOver(XYChart& chart, XYChart& shown) {
    chart.layout();
    const QRect whole = QRect(QPoint(0, 0), QSize(chart.width(), chart.height()));
    if (shown.image().isNull()) {
        render(chart);
        return {QRegion(whole), 0, QRect()};
    }
    if (const std::optional<QRect> changed = changedArea(shown, chart)) {
        chart.picture().takeOver(shown.picture());
        if (!changed->isEmpty()) {
            drawParts(chart, PlacedLabels(chart), QRegion(*changed));
        }
        return {QRegion(*changed), 0, QRect()};
    }
    const std::optional<PictureMove> move = pictureMove(shown, chart);
    if (!move) {
        render(chart);
        return {QRegion(whole), 0, QRect()};
    }
    chart.picture().takeOver(shown.picture());
    const QRect plot = plotRect(chart);
    // The whole picture moves; all of it outside the plot area is drawn again below.
    chart.picture().moveLeft(move->pixels);
    // Drawn again: all but the plot area; the columns from the first that changed; the y labels
    // in the plot area where they were moved to and where they stay; and a line's reach along the
    // left edge, where the drawing was cut off before.
    // Each part drawn costs a pass over the chart's description: the labels' boxes are drawn as
    // one.
    const PlacedLabels labels(chart);
    QRect leftEdge(plot.left(), plot.top(), move->reach, plot.height());
    for (const Axis* axis : {&chart.yAxis(), &chart.yAxis2()}) {
        for (const PlacedLabels::Label& label : labels.of(*axis)) {
            const QRect box = labelReach(label.text, label.x, label.y, label.alignment);
            leftEdge |= box.united(box.translated(-move->pixels, 0)).intersected(plot);
        }
    }
    QRegion drawn = QRegion(whole).subtracted(plot);
    drawn += QRect(QPoint(move->firstChanged, plot.top()), plot.bottomRight());
    drawn += leftEdge;
    drawParts(chart, labels, drawn);
    return {drawn, move->pixels, plot};
}

void ChartRenderer::drawPart(const XYChart& chart, QImage& image, const QRect& area) {
    drawLaidOutPart(chart, PlacedLabels(chart), image, area);
}

namespace {
void drawLaidOutPart(const XYChart& chart, const PlacedLabels& labels, QImage& image, const QRect& area) {
    const LabelHalos halos(chart, labels, image, area);
    DrawingSurface surface(image, area);
    drawBackdrop(surface, chart, image, area);

    const QRect clip = plotRect(chart, chart.clippingMargin());
    const std::optional<Part> part = area != image.rect() ? std::optional(Part{area, clip}) : std::nullopt;
    surface.setClip(clip);
    // A part outside the layers' clip (the labels under the plot) shows none of them.
    const int layers = clip.intersects(area) ? chart.layerCount() : 0;
    for (int z = 0; z < layers; ++z) {
        const Layer& layer = chart.layerByZ(z);
        if (layer.kind() == Layer::Kind::Line) {
            drawLineLayer(surface, chart, static_cast<const LineLayer&>(layer), part);
        } else if (layer.kind() == Layer::Kind::Spread) {
            drawSpreadLayer(surface, chart, static_cast<const SpreadLayer&>(layer));
        } else {
            drawAreaLayer(surface, chart, static_cast<const AreaLayer&>(layer), part);
        }
    }
    surface.resetClip();
    if (!halos.empty()) {
        surface.paint([&](QPainter&) { halos.restore(image); });
    }

    surface.paint([&](QPainter& painter) {
        if (!ChartColour::isTransparent(chart.plotAreaBorder())) {
            painter.setPen(ChartColour::toQColor(chart.plotAreaBorder()));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(plotRect(chart).adjusted(0, 0, -1, -1));
        }
        for (const Axis* axis : {&chart.xAxis(), &chart.yAxis(), &chart.yAxis2()}) {
            drawAxisLine(painter, chart, *axis);
        }
        for (const Axis* axis : {&chart.xAxis(), &chart.yAxis(), &chart.yAxis2()}) {
            drawAxisLabels(painter, labels, *axis, area);
        }
        if (!ChartColour::isTransparent(chart.border())) {
            painter.setPen(ChartColour::toQColor(chart.border()));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRect(0, 0, chart.width() - 1, chart.height() - 1));
        }
    });
}
} // namespace
