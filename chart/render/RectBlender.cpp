#include "chart/render/RectBlender.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
std::uint32_t premultiplied(Colour colour) {
    const std::uint32_t alpha = 255 - (colour >> 24);
    auto channel = [alpha](std::uint32_t value) { return (value * alpha + 127) / 255; };
    return (alpha << 24) | (channel((colour >> 16) & 0xFF) << 16) | (channel((colour >> 8) & 0xFF) << 8) |
           channel(colour & 0xFF);
}

// source + destination * (1 - source alpha), two channels at a time.
inline std::uint32_t blendOver(std::uint32_t source, std::uint32_t destination, std::uint32_t inverseAlpha) {
    std::uint32_t redBlue = destination & 0x00FF00FF;
    std::uint32_t alphaGreen = (destination >> 8) & 0x00FF00FF;
    redBlue = redBlue * inverseAlpha;
    alphaGreen = alphaGreen * inverseAlpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0x00FF00FF) + 0x00800080) & 0xFF00FF00;
    return source + (redBlue | alphaGreen);
}

// Wider than this, an opaque rectangle is not counted column by column: filling it costs less.
constexpr int NarrowestFilledAlone = 9;

// Four pixels a store: the compiler's plain loop writes one at a time, and filling rows is most
// of what drawing a chart costs.
inline void fillPixels(std::uint32_t* first, std::uint32_t* end, std::uint32_t value) {
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(int(value));
    for (; end - first >= 4; first += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first), four);
    }
#endif
    for (; first != end; ++first) {
        *first = value;
    }
}

// Calls visit(first, end) for every run of set bits, in order.
template <typename Visit> void forEachRun(const std::vector<std::uint64_t>& bits, Visit&& visit) {
    int runStart = -1;
    for (std::size_t index = 0; index < bits.size(); ++index) {
        const std::uint64_t word = bits[index];
        const int base = int(index) * 64;
        int bit = 0;
        while (bit < 64) {
            // Looking for the next set bit outside a run, for the next clear one inside it.
            const std::uint64_t rest = (runStart < 0 ? word : ~word) >> bit;
            if (rest == 0) {
                break;
            }
            bit += std::countr_zero(rest);
            if (runStart < 0) {
                runStart = base + bit;
            } else {
                visit(runStart, base + bit);
                runStart = -1;
            }
        }
    }
    if (runStart >= 0) {
        visit(runStart, int(bits.size()) * 64);
    }
}
} // namespace

RectBlender::RectBlender(QImage& image, std::optional<QRect> bounds)
    : image_(image), bounds_(bounds.value_or(image.rect()).intersected(image.rect())), clip_(bounds_),
      drawable_(image.format() == QImage::Format_ARGB32_Premultiplied) {}

RectBlender::~RectBlender() {
    flush();
}

void RectBlender::setClip(const QRect& clip) {
    clip_ = clip.intersected(bounds_);
}

void RectBlender::fill(const QRect& rect, Colour colour) {
    fill(std::vector<QRect>{rect}, colour);
}

RectBlender::Layer& RectBlender::layerFor(Colour colour) {
    if (lastColour_ != colour) {
        Layer& layer = layers_.emplace_back();
        layer.source = premultiplied(colour);
        layer.inverseAlpha = 255 - (layer.source >> 24);
        layer.kind = layer.inverseAlpha == 0 ? Layer::Kind::Opaque : Layer::Kind::Blended;
        lastColour_ = colour;
    }
    return layers_.back();
}

void RectBlender::fill(const std::vector<QRect>& rects, Colour colour) {
    if (!drawable_ || ChartColour::isTransparent(colour)) {
        return;
    }
    Layer* layer = nullptr;
    for (const QRect& rect : rects) {
        const QRect area = rect.intersected(clip_);
        if (area.isEmpty()) {
            continue;
        }
        if (layer == nullptr) {
            layer = &layerFor(colour);
        }
        layer->byTop.push_back(area);
    }
}

void RectBlender::extendFirstColumn(const QRect& area) {
    const QRect inside = area.intersected(bounds_);
    if (!drawable_ || inside.width() < 2) {
        return;
    }
    Layer& layer = layers_.emplace_back();
    layer.kind = Layer::Kind::ExtendFirstColumn;
    layer.byTop.push_back(inside);
    lastColour_.reset();
}

void RectBlender::findColumns(Layer& layer) {
    for (std::vector<int>& columns : layer.columnsByTimes) {
        columns.clear();
    }
    forEachRun(layer.covered, [&](int first, int end) {
        for (int x = first; x < end; ++x) {
            const std::uint32_t times = layer.coverage[std::size_t(x)];
            if (times >= layer.columnsByTimes.size()) {
                layer.columnsByTimes.resize(times + 1);
            }
            layer.columnsByTimes[times].push_back(x);
        }
    });
    layer.columnsStale = false;
}

void RectBlender::blendColumns(const Layer& layer, const std::vector<int>& columns, std::uint32_t times,
                               std::uint32_t* row) {
    // Rows of a plot area are mostly one colour: blend each colour once.
    auto blend = [&](std::uint32_t destination) {
        for (std::uint32_t time = 0; time < times; ++time) {
            destination = blendOver(layer.source, destination, layer.inverseAlpha);
        }
        return destination;
    };
    std::uint32_t lastDestination = row[0];
    std::uint32_t lastResult = blend(lastDestination);
    for (const int x : columns) {
        if (row[x] != lastDestination) {
            lastDestination = row[x];
            lastResult = blend(lastDestination);
        }
        row[x] = lastResult;
    }
}

void RectBlender::fillOpaqueRow(Layer& layer, int y, std::uint32_t* row) {
    // Fills each rectangle and keeps those that go on below this row; those that ended in rows
    // copied from above go.
    for (std::vector<QRect>* active : {&layer.active, &layer.activeWide}) {
        std::size_t kept = 0;
        for (const QRect& area : *active) {
            if (area.bottom() < y) {
                continue;
            }
            fillPixels(row + area.left(), row + area.right() + 1, layer.source);
            if (area.bottom() != y) {
                (*active)[kept++] = area;
            }
        }
        active->resize(kept);
    }
}

void RectBlender::fillBlendedRow(Layer& layer, std::uint32_t* row) {
    if (layer.activeCount == 0) {
        return;
    }
    if (layer.columnsStale) {
        findColumns(layer);
    }
    for (std::uint32_t times = 1; times < layer.columnsByTimes.size(); ++times) {
        blendColumns(layer, layer.columnsByTimes[times], times, row);
    }
}

void RectBlender::count(Layer& layer, const QRect& area, int step) {
    if (rowsRepeat_) {
        changedColumns_.push_back({area.left(), area.right()});
        changedPixels_ += area.width();
    }
    // An opaque fill is counted only for working out the changed columns of a copied row.
    if (layer.kind == Layer::Kind::Opaque && (!rowsRepeat_ || area.width() >= NarrowestFilledAlone)) {
        return;
    }
    for (int x = area.left(); x <= area.right(); ++x) {
        std::uint32_t& times = layer.coverage[std::size_t(x)];
        times += std::uint32_t(step);
        if (layer.kind == Layer::Kind::Blended) {
            const std::uint64_t bit = std::uint64_t(1) << (x % 64);
            std::uint64_t& word = layer.covered[std::size_t(x) / 64];
            word = times > 0 ? word | bit : word & ~bit;
        }
    }
    if (layer.kind == Layer::Kind::Blended) {
        layer.activeCount += step;
        layer.columnsStale = true;
    }
}

void RectBlender::startRow(int y) {
    for (Layer& layer : layers_) {
        if (layer.kind == Layer::Kind::ExtendFirstColumn) {
            continue;
        }
        while (layer.nextStart < layer.byTop.size() && layer.byTop[layer.nextStart].top() == y) {
            const QRect& area = layer.byTop[layer.nextStart++];
            count(layer, area, 1);
            if (layer.kind == Layer::Kind::Opaque) {
                (area.width() >= NarrowestFilledAlone ? layer.activeWide : layer.active).push_back(area);
            }
        }
    }
}

void RectBlender::fillRow(int y, std::uint32_t* row) {
    for (Layer& layer : layers_) {
        switch (layer.kind) {
        case Layer::Kind::ExtendFirstColumn: {
            const QRect& area = layer.byTop.front();
            if (y >= area.top() && y <= area.bottom()) {
                fillPixels(row + area.left() + 1, row + area.right() + 1, row[area.left()]);
            }
            break;
        }
        case Layer::Kind::Opaque:
            fillOpaqueRow(layer, y, row);
            break;
        case Layer::Kind::Blended:
            fillBlendedRow(layer, row);
            break;
        }
    }
}

void RectBlender::endRow(int y) {
    changedColumns_.clear();
    changedPixels_ = 0;
    for (Layer& layer : layers_) {
        if (layer.kind == Layer::Kind::ExtendFirstColumn) {
            continue;
        }
        while (layer.nextEnd < layer.byBottom.size() && layer.byBottom[layer.nextEnd].bottom() == y) {
            count(layer, layer.byBottom[layer.nextEnd++], -1);
        }
    }
}

// The first layer spreads the first column over an area that holds every other rectangle: what
// a row of that area shows then depends only on its first pixel and on the rectangles over it.
bool RectBlender::rowsRepeat() const {
    if (layers_.empty() || layers_.front().kind != Layer::Kind::ExtendFirstColumn) {
        return false;
    }
    const QRect& area = layers_.front().byTop.front();
    return std::all_of(layers_.begin() + 1, layers_.end(), [&](const Layer& layer) {
        return layer.kind != Layer::Kind::ExtendFirstColumn &&
               std::all_of(layer.byTop.begin(), layer.byTop.end(),
                           [&](const QRect& rect) { return area.contains(rect); });
    });
}

std::uint32_t RectBlender::pixelAt(int x, int y, std::uint32_t first) const {
    std::uint32_t pixel = first;
    for (const Layer& layer : layers_) {
        const std::uint32_t times =
            layer.kind == Layer::Kind::ExtendFirstColumn ? 0 : layer.coverage[std::size_t(x)];
        if (layer.kind == Layer::Kind::Opaque) {
            const bool covered =
                times > 0 || std::any_of(layer.activeWide.begin(), layer.activeWide.end(),
                                         [&](const QRect& area) { return area.contains(x, y); });
            if (covered) {
                pixel = layer.source;
            }
        } else if (layer.kind == Layer::Kind::Blended) {
            for (std::uint32_t time = 0; time < times; ++time) {
                pixel = blendOver(layer.source, pixel, layer.inverseAlpha);
            }
        }
    }
    return pixel;
}

void RectBlender::copyRowAbove(int y, std::uint32_t* row, qsizetype stride, std::uint32_t first) {
    const QRect& area = layers_.front().byTop.front();
    const auto* above = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const uchar*>(row) - stride);
    std::memcpy(row + area.left(), above + area.left(), std::size_t(area.width()) * sizeof(std::uint32_t));
    for (const ColumnRange& range : changedColumns_) {
        for (int x = range.first; x <= range.last; ++x) {
            row[x] = pixelAt(x, y, first);
        }
    }
}

void RectBlender::flush() {
    if (layers_.empty()) {
        return;
    }
    int top = image_.height();
    int bottom = -1;
    const auto width = std::size_t(image_.width());
    rowsRepeat_ = rowsRepeat();
    for (Layer& layer : layers_) {
        std::sort(layer.byTop.begin(), layer.byTop.end(),
                  [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
        if (layer.kind == Layer::Kind::Blended || (layer.kind == Layer::Kind::Opaque && rowsRepeat_)) {
            layer.byBottom = layer.byTop;
            std::sort(layer.byBottom.begin(), layer.byBottom.end(),
                      [](const QRect& a, const QRect& b) { return a.bottom() < b.bottom(); });
            layer.coverage.assign(width, 0);
            layer.covered.assign(layer.kind == Layer::Kind::Blended ? (width + 63) / 64 : 0, 0);
        }
        for (const QRect& area : layer.byTop) {
            top = std::min(top, area.top());
            bottom = std::max(bottom, area.bottom());
        }
    }
    const QRect repeating = rowsRepeat_ ? layers_.front().byTop.front() : QRect();
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    std::uint32_t firstAbove = 0;
    changedColumns_.clear();
    changedPixels_ = 0;
    for (int y = top; y <= bottom; ++y) {
        auto* const row = reinterpret_cast<std::uint32_t*>(bits + y * stride);
        startRow(y);
        const std::uint32_t first = rowsRepeat_ ? row[repeating.left()] : 0;
        // Copying pays while few columns change; a row where much changes (a grid line starts or
        // ends) is filled.
        if (rowsRepeat_ && y > repeating.top() && y <= repeating.bottom() && first == firstAbove &&
            changedPixels_ <= repeating.width() / 8) {
            copyRowAbove(y, row, stride, first);
        } else {
            fillRow(y, row);
        }
        firstAbove = first;
        endRow(y);
    }
    layers_.clear();
    lastColour_.reset();
    changedColumns_.clear();
}
