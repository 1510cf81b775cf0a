#include "chart/render/RectBlender.h"

#include <algorithm>
#include <bit>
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

void RectBlender::drawRow(Layer& layer, int y, std::uint32_t* row) {
    switch (layer.kind) {
    case Layer::Kind::ExtendFirstColumn: {
        const QRect& area = layer.byTop.front();
        if (y >= area.top() && y <= area.bottom()) {
            fillPixels(row + area.left() + 1, row + area.right() + 1, row[area.left()]);
        }
        return;
    }
    case Layer::Kind::Opaque: {
        while (layer.nextStart < layer.byTop.size() && layer.byTop[layer.nextStart].top() == y) {
            layer.active.push_back(layer.byTop[layer.nextStart++]);
        }
        // Fills each rectangle and keeps those that go on below this row.
        std::size_t kept = 0;
        for (const QRect& area : layer.active) {
            fillPixels(row + area.left(), row + area.right() + 1, layer.source);
            if (area.bottom() != y) {
                layer.active[kept++] = area;
            }
        }
        layer.active.resize(kept);
        return;
    }
    case Layer::Kind::Blended:
        drawBlendedRow(layer, y, row);
        return;
    }
}

void RectBlender::drawBlendedRow(Layer& layer, int y, std::uint32_t* row) {
    while (layer.nextStart < layer.byTop.size() && layer.byTop[layer.nextStart].top() == y) {
        const QRect& area = layer.byTop[layer.nextStart++];
        for (int x = area.left(); x <= area.right(); ++x) {
            if (layer.coverage[std::size_t(x)]++ == 0) {
                layer.covered[std::size_t(x) / 64] |= std::uint64_t(1) << (x % 64);
            }
        }
        ++layer.activeCount;
        layer.columnsStale = true;
    }
    if (layer.activeCount > 0) {
        if (layer.columnsStale) {
            findColumns(layer);
        }
        for (std::uint32_t times = 1; times < layer.columnsByTimes.size(); ++times) {
            blendColumns(layer, layer.columnsByTimes[times], times, row);
        }
    }
    while (layer.nextEnd < layer.byBottom.size() && layer.byBottom[layer.nextEnd].bottom() == y) {
        const QRect& area = layer.byBottom[layer.nextEnd++];
        for (int x = area.left(); x <= area.right(); ++x) {
            if (--layer.coverage[std::size_t(x)] == 0) {
                layer.covered[std::size_t(x) / 64] &= ~(std::uint64_t(1) << (x % 64));
            }
        }
        --layer.activeCount;
        layer.columnsStale = true;
    }
}

void RectBlender::flush() {
    if (layers_.empty()) {
        return;
    }
    int top = image_.height();
    int bottom = -1;
    const auto width = std::size_t(image_.width());
    for (Layer& layer : layers_) {
        std::sort(layer.byTop.begin(), layer.byTop.end(),
                  [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
        if (layer.kind == Layer::Kind::Blended) {
            layer.byBottom = layer.byTop;
            std::sort(layer.byBottom.begin(), layer.byBottom.end(),
                      [](const QRect& a, const QRect& b) { return a.bottom() < b.bottom(); });
            layer.coverage.assign(width, 0);
            layer.covered.assign((width + 63) / 64, 0);
        }
        for (const QRect& area : layer.byTop) {
            top = std::min(top, area.top());
            bottom = std::max(bottom, area.bottom());
        }
    }
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    for (int y = top; y <= bottom; ++y) {
        auto* const row = reinterpret_cast<std::uint32_t*>(bits + y * stride);
        for (Layer& layer : layers_) {
            drawRow(layer, y, row);
        }
    }
    layers_.clear();
    lastColour_.reset();
}
