#include "chart/render/RectBlender.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace {
// The top byte of a Colour is transparency, hence the 255 minus. Adding 127 before dividing rounds
// to nearest: 0x80FF0000 has alpha 127, its red becomes (255 * 127 + 127) / 255 = 127, and the
// result is 0x7F7F0000.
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
    // Divides by 255 with rounding, as (t + (t >> 8) + 128) >> 8: for a channel of 255 and an
    // inverse alpha of 128, 32640 + 127 + 128 = 32895 gives 128. Alpha and green already stand in
    // their final bytes, so they are masked without the shift.
    redBlue = ((redBlue + ((redBlue >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0x00FF00FF) + 0x00800080) & 0xFF00FF00;
    // Cannot carry into the next channel, because a premultiplied source channel is at most its
    // alpha: 0x7F7F0000 over opaque white gives 127 + 128 = 255 in red.
    return source + (redBlue | alphaGreen);
}

// Whether inner, which is not empty, lies in outer: the library's test is a call for each of
// thousands of rectangles.
inline bool within(const QRect& inner, const QRect& outer) {
    return inner.left() >= outer.left() && inner.right() <= outer.right() && inner.top() >= outer.top() &&
           inner.bottom() <= outer.bottom();
}

// Wider than this, an opaque rectangle is not counted column by column: filling it costs less.
constexpr int NarrowestFilledAlone = 9;

// A row of a plot filled whole is 7.5 KB that is rarely still in the cache: the C library's wide
// fill writes it about twice as fast as a loop of stores, which must read each cache line in
// before writing it. Short runs (a line's span, a band's edge) are not worth the call.
inline void fillPixels(std::uint32_t* first, std::uint32_t* end, std::uint32_t value) {
    // wmemset() writes units of wchar_t; where that type has 16 bits, as on Windows, the build
    // stops here.
    static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
    constexpr std::ptrdiff_t FilledByTheLibrary = 16;
    if (end - first >= FilledByTheLibrary) {
        std::wmemset(reinterpret_cast<wchar_t*>(first), static_cast<wchar_t>(value),
                     std::size_t(end - first));
        return;
    }
    for (; first != end; ++first) {
        *first = value;
    }
}

// row[x] = covered[x] > 0 ? above[x] : first for count columns, four at a time: a recoloured row
// of a plot is two thousand of them, covered and uncovered at random where lines run.
void takeAboveWhereCovered(std::uint32_t* row, const std::uint32_t* above, const std::uint32_t* covered,
                           int count, std::uint32_t first) {
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    constexpr int Width = int(sizeof(Lanes) / sizeof(std::uint32_t));
    const Lanes firsts = {first, first, first, first};
    int x = 0;
    for (; x + Width <= count; x += Width) {
        Lanes cover;
        Lanes fromAbove;
        std::memcpy(&cover, covered + x, sizeof cover);
        std::memcpy(&fromAbove, above + x, sizeof fromAbove);
        const Lanes taken = cover != 0 ? fromAbove : firsts;
        std::memcpy(row + x, &taken, sizeof taken);
    }
    for (; x < count; ++x) {
        row[x] = covered[x] > 0 ? above[x] : first;
    }
}

// Calls visit(first, end) for every run of set bits, in order.
template <typename Visit> void forEachRun(const std::vector<std::uint64_t>& bits, Visit&& visit) {
    // -1 outside a run, otherwise the run's first bit. It is kept from word to word, so a run that
    // crosses a word boundary is reported once.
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
            // For the word 0b01110 the first pass skips one clear bit and opens a run at 1; the
            // second skips three set bits and calls visit(1, 4), the end being exclusive.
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

// Keeps a reference, so the image must outlive the blender. Cutting the bounds to the image lets
// the row code index pixels and columns without range checks.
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

namespace {
template <typename... Visit> struct Overloaded : Visit... { using Visit::operator()...; };
template <typename... Visit> Overloaded(Visit...) -> Overloaded<Visit...>;
} // namespace

// Only the last layer is considered for joining: red, blue, red makes three layers, since adding
// the second red to the first would put it under the blue. The reference points into layers_ and
// goes stale when another layer is added.
RectBlender::RectQueue& RectBlender::queueFor(Colour colour) {
    if (lastColour_ != colour) {
        const std::uint32_t source = premultiplied(colour);
        const std::uint32_t inverseAlpha = 255 - (source >> 24);
        if (inverseAlpha == 0) {
            layers_.emplace_back(std::in_place_type<OpaqueFill>);
        } else {
            layers_.emplace_back(std::in_place_type<BlendedFill>);
        }
        lastColour_ = colour;
        RectQueue& queue = *queueOf(layers_.back());
        queue.source = source;
        queue.inverseAlpha = inverseAlpha;
    }
    // A colour is remembered only for the last layer, when it is a queue of rectangles.
    return *queueOf(layers_.back());
}

// Gives null for a spread. queueFor() dereferences the result unchecked, relying on lastColour_
// being empty after a spread.
RectBlender::RectQueue* RectBlender::queueOf(Layer& layer) {
    if (auto* opaque = std::get_if<OpaqueFill>(&layer)) {
        return opaque;
    }
    return std::get_if<BlendedFill>(&layer);
}

void RectBlender::fill(const std::vector<QRect>& rects, Colour colour) {
    if (!drawable_ || ChartColour::isTransparent(colour)) {
        return;
    }
    RectQueue* queue = nullptr;
    // A line's spans are thousands of rectangles: clipped here, not by the library's call.
    const int clipLeft = clip_.left();
    const int clipTop = clip_.top();
    const int clipRight = clip_.right();
    const int clipBottom = clip_.bottom();
    for (const QRect& rect : rects) {
        const int left = std::max(rect.left(), clipLeft);
        const int top = std::max(rect.top(), clipTop);
        const int right = std::min(rect.right(), clipRight);
        const int bottom = std::min(rect.bottom(), clipBottom);
        if (left > right || top > bottom) {
            continue;
        }
        if (queue == nullptr) {
            queue = &queueFor(colour);
            // Room for all of them at once, growing as push_back would.
            std::vector<QRect>& queued = queue->byTop;
            if (queued.capacity() < queued.size() + rects.size()) {
                queued.reserve(std::max(queued.size() + rects.size(), 2 * queued.capacity()));
            }
        }
        queue->byTop.push_back(QRect(QPoint(left, top), QPoint(right, bottom)));
    }
}

void RectBlender::extendFirstColumn(const QRect& area) {
    const QRect inside = area.intersected(bounds_);
    if (!drawable_ || inside.width() < 2) {
        return;
    }
    layers_.emplace_back(FirstColumnSpread{inside});
    // Otherwise the next fill in the former colour would look for its queue in the spread just
    // added.
    lastColour_.reset();
}

// Groups covered columns by count: if columns 5, 6 and 7 are covered 1, 2 and 1 times, group 1
// holds 5 and 7, and group 2 holds 6. Each column lands in one group only, so blendColumns() does
// not blend it a second time.
void RectBlender::findColumns(BlendedFill& fill) {
    for (std::vector<int>& columns : fill.columnsByTimes) {
        columns.clear();
    }
    forEachRun(fill.covered, [&](int first, int end) {
        for (int x = first; x < end; ++x) {
            const std::uint32_t times = fill.coverage[std::size_t(x)];
            if (times >= fill.columnsByTimes.size()) {
                fill.columnsByTimes.resize(times + 1);
            }
            fill.columnsByTimes[times].push_back(x);
        }
    });
    fill.columnsStale = false;
}

void RectBlender::blendColumns(const BlendedFill& fill, const std::vector<int>& columns, std::uint32_t times,
                               std::uint32_t* row) {
    // Rows of a plot area are mostly one colour: blend each colour once.
    auto blend = [&](std::uint32_t destination) {
        for (std::uint32_t time = 0; time < times; ++time) {
            destination = blendOver(fill.source, destination, fill.inverseAlpha);
        }
        return destination;
    };
    // Column 0 is just a first guess for the remembered colour; it is written only if listed.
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

void RectBlender::fillRow(const FirstColumnSpread& spread, int y, std::uint32_t* row) {
    const QRect& area = spread.area;
    if (y >= area.top() && y <= area.bottom()) {
        fillPixels(row + area.left() + 1, row + area.right() + 1, row[area.left()]);
    }
}

void RectBlender::fillRow(OpaqueFill& fill, int y, std::uint32_t* row) {
    // Fills each rectangle and keeps those that go on below this row; those that ended in rows
    // copied from above go.
    const std::uint32_t source = fill.source;
    ActiveRun* const runs = fill.active.data();
    const std::size_t count = fill.active.size();
    std::size_t kept = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const ActiveRun run = runs[index];
        if (run.bottom < y) {
            continue;
        }
        for (int x = run.left; x <= run.right; ++x) {
            row[x] = source;
        }
        if (run.bottom != y) {
            runs[kept++] = run;
        }
    }
    fill.active.resize(kept);
    kept = 0;
    for (const ActiveRun& run : fill.activeWide) {
        if (run.bottom < y) {
            continue;
        }
        fillPixels(row + run.left, row + run.right + 1, source);
        if (run.bottom != y) {
            fill.activeWide[kept++] = run;
        }
    }
    fill.activeWide.resize(kept);
}

// Needs no row number, since startRow() has already brought the counts to this row. Regrouping
// waits until a row is really filled, so copied rows do not pay for it.
void RectBlender::fillRow(BlendedFill& fill, int, std::uint32_t* row) {
    if (fill.activeCount == 0) {
        return;
    }
    if (fill.columnsStale) {
        findColumns(fill);
    }
    for (std::uint32_t times = 1; times < fill.columnsByTimes.size(); ++times) {
        blendColumns(fill, fill.columnsByTimes[times], times, row);
    }
}

inline void RectBlender::markChanged(const QRect& area) {
    if (rowsRepeat_) {
        changedColumns_.push_back({area.left(), area.right()});
        changedPixels_ += area.width();
    }
}

inline void RectBlender::count(OpaqueFill& fill, const QRect& area, int step) {
    markChanged(area);
    // Counted only for working out the changed columns of a copied row.
    if (!rowsRepeat_) {
        return;
    }
    if (area.width() >= NarrowestFilledAlone) {
        wideOpaqueRuns_ += step;
        return;
    }
    narrowOpaqueRuns_ += step;
    for (int x = area.left(); x <= area.right(); ++x) {
        fill.coverage[std::size_t(x)] += std::uint32_t(step);
        std::uint32_t& covered = opaqueCoverage_[std::size_t(x)];
        if (blendedCoverage_[std::size_t(x)] > 0 && covered == (step > 0 ? 0 : 1)) {
            blendedOnlyColumns_ -= step;
        }
        covered += std::uint32_t(step);
    }
}

inline void RectBlender::count(BlendedFill& fill, const QRect& area, int step) {
    markChanged(area);
    for (int x = area.left(); x <= area.right(); ++x) {
        std::uint32_t& times = fill.coverage[std::size_t(x)];
        times += std::uint32_t(step);
        if (rowsRepeat_) {
            std::uint32_t& covered = blendedCoverage_[std::size_t(x)];
            if (covered == (step > 0 ? 0 : 1)) {
                blendedOnlyColumns_ += opaqueCoverage_[std::size_t(x)] == 0 ? step : 0;
                blendedColumns_[std::size_t(x) / 64] ^= std::uint64_t(1) << (x % 64);
            }
            covered += std::uint32_t(step);
        }
        const std::uint64_t bit = std::uint64_t(1) << (x % 64);
        std::uint64_t& word = fill.covered[std::size_t(x) / 64];
        word = times > 0 ? word | bit : word & ~bit;
    }
    fill.activeCount += step;
    fill.columnsStale = true;
}

void RectBlender::startRow(int y) {
    for (Layer& layer : layers_) {
        std::visit(
            Overloaded{[](FirstColumnSpread&) {},
                       [&](auto& fill) {
                           while (fill.nextStart < fill.byTop.size() &&
                                  fill.byTop[fill.nextStart].top() == y) {
                               const QRect& area = fill.byTop[fill.nextStart++];
                               count(fill, area, 1);
                               if constexpr (std::is_same_v<std::decay_t<decltype(fill)>, OpaqueFill>) {
                                   (area.width() >= NarrowestFilledAlone ? fill.activeWide : fill.active)
                                       .push_back({area.left(), area.right(), area.bottom()});
                               }
                           }
                       }},
            layer);
    }
}

void RectBlender::fillRow(int y, std::uint32_t* row) {
    for (Layer& layer : layers_) {
        std::visit([&](auto& fill) { fillRow(fill, y, row); }, layer);
    }
}

// Runs after the row is drawn, as a rectangle still covers its bottom row. The list is cleared
// first, then gathers the ends found here and the starts that startRow() finds in the next row;
// together they are where that next row differs from this one.
void RectBlender::endRow(int y) {
    changedColumns_.clear();
    changedPixels_ = 0;
    for (Layer& layer : layers_) {
        std::visit(Overloaded{[](FirstColumnSpread&) {},
                              [&](auto& fill) {
                                  while (fill.nextEnd < fill.byBottom.size() &&
                                         fill.byBottom[fill.nextEnd].bottom() == y) {
                                      count(fill, fill.byBottom[fill.nextEnd++], -1);
                                  }
                              }},
                   layer);
    }
}

// The first layer spreads the first column over an area that holds every other rectangle: what
// a row of that area shows then depends only on its first pixel and on the rectangles over it.
bool RectBlender::rowsRepeat() const {
    const auto* spread = layers_.empty() ? nullptr : std::get_if<FirstColumnSpread>(&layers_.front());
    if (spread == nullptr) {
        return false;
    }
    const QRect& area = spread->area;
    return std::all_of(layers_.begin() + 1, layers_.end(), [&](const Layer& layer) {
        return std::visit(Overloaded{[](const FirstColumnSpread&) { return false; },
                                     [&](const auto& fill) {
                                         return std::all_of(
                                             fill.byTop.begin(), fill.byTop.end(),
                                             [&](const QRect& rect) { return within(rect, area); });
                                     }},
                          layer);
    });
}

std::uint32_t RectBlender::pixelAt(int x, int y, std::uint32_t first) const {
    // The topmost opaque fill over the pixel hides everything under it: the layers over it blend
    // on its colour.
    std::uint32_t pixel = first;
    std::size_t over = 0;
    const bool opaqueOver = opaqueCoverage_[std::size_t(x)] > 0 || wideOpaqueInRow_;
    if (!opaqueOver && blendedCoverage_[std::size_t(x)] == 0) {
        return first;
    }
    for (std::size_t index = opaqueOver ? coverages_.size() : 0; index-- > 0;) {
        const CoverageOf& layer = coverages_[index];
        if (layer.inverseAlpha != 0) {
            continue;
        }
        const bool covered =
            layer.coverage[x] > 0 ||
            std::any_of(layer.activeWide->begin(), layer.activeWide->end(), [&](const ActiveRun& run) {
                return x >= run.left && x <= run.right && y <= run.bottom;
            });
        if (covered) {
            pixel = layer.source;
            over = index + 1;
            break;
        }
    }
    for (std::size_t index = over; index < coverages_.size(); ++index) {
        const CoverageOf& layer = coverages_[index];
        for (std::uint32_t time = 0; layer.inverseAlpha != 0 && time < layer.coverage[x]; ++time) {
            pixel = blendOver(layer.source, pixel, layer.inverseAlpha);
        }
    }
    return pixel;
}

void RectBlender::copyRowAbove(int y, std::uint32_t* row, qsizetype stride, std::uint32_t first) {
    const QRect& area = std::get<FirstColumnSpread>(layers_.front()).area;
    const auto* above = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const uchar*>(row) - stride);
    std::memcpy(row + area.left(), above + area.left(), std::size_t(area.width()) * sizeof(std::uint32_t));
    for (const ColumnRange& range : changedColumns_) {
        for (int x = range.first; x <= range.last; ++x) {
            row[x] = pixelAt(x, y, first);
        }
    }
}

void RectBlender::recolourRowAbove(int y, std::uint32_t* row, qsizetype stride, std::uint32_t first) {
    const QRect& area = std::get<FirstColumnSpread>(layers_.front()).area;
    const auto* above = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const uchar*>(row) - stride);
    const std::uint32_t* const opaque = opaqueCoverage_.data();
    takeAboveWhereCovered(row + area.left(), above + area.left(), opaque + area.left(), area.width(), first);
    if (blendedOnlyColumns_ > 0) {
        forEachRun(blendedColumns_, [&](int runStart, int runEnd) {
            for (int x = runStart; x < runEnd; ++x) {
                if (opaque[x] == 0) {
                    row[x] = pixelAt(x, y, first);
                }
            }
        });
    }
    for (const ColumnRange& range : changedColumns_) {
        for (int x = range.first; x <= range.last; ++x) {
            row[x] = pixelAt(x, y, first);
        }
    }
}

namespace {
// Sorts rectangles by a row of the image (row(rect) lies between 0 and rows - 1) into sorted. A
// line's column spans are thousands of rectangles a fill: counting them by row takes a pass over
// them and over the rows, where comparing them takes a dozen passes.
template <typename Row>
void sortByRow(const std::vector<QRect>& rects, int rows, Row row, std::vector<QRect>& sorted) {
    constexpr std::size_t SortedByComparing = 64;
    sorted = rects;
    if (rects.size() <= SortedByComparing) {
        std::sort(sorted.begin(), sorted.end(),
                  [&](const QRect& a, const QRect& b) { return row(a) < row(b); });
        return;
    }
    // Counts are stored one place late so that running sums turn them into start positions. For
    // three rows and rectangles in rows 2, 0, 2, the counts 0, 1, 0, 2 become 0, 1, 1, 3, and the
    // rectangles go to places 1, 0 and 2.
    std::vector<std::uint32_t> starts(std::size_t(rows) + 1, 0);
    for (const QRect& rect : rects) {
        ++starts[std::size_t(row(rect)) + 1];
    }
    for (std::size_t i = 1; i < starts.size(); ++i) {
        starts[i] += starts[i - 1];
    }
    for (const QRect& rect : rects) {
        sorted[starts[std::size_t(row(rect))]++] = rect;
    }
}
} // namespace

void RectBlender::prepare(RectQueue& queue, bool countsColumns) {
    // Every queued rectangle lies within the image (it was clipped to the bounds).
    const int rows = image_.height();
    // Moved out first, because sortByRow() reads its input while writing its output, so they must
    // be different vectors.
    std::vector<QRect> queued = std::move(queue.byTop);
    sortByRow(
        queued, rows, [](const QRect& rect) { return rect.top(); }, queue.byTop);
    if (countsColumns) {
        sortByRow(
            queued, rows, [](const QRect& rect) { return rect.bottom(); }, queue.byBottom);
        queue.coverage.assign(std::size_t(image_.width()), 0);
    }
}

void RectBlender::flush() {
    if (layers_.empty()) {
        return;
    }
    int top = image_.height();
    int bottom = -1;
    auto span = [&](const QRect& area) {
        top = std::min(top, area.top());
        bottom = std::max(bottom, area.bottom());
    };
    rowsRepeat_ = rowsRepeat();
    for (Layer& layer : layers_) {
        std::visit(Overloaded{[&](FirstColumnSpread& spread) { span(spread.area); },
                              [&](OpaqueFill& fill) {
                                  prepare(fill, rowsRepeat_);
                                  std::for_each(fill.byTop.begin(), fill.byTop.end(), span);
                              },
                              [&](BlendedFill& fill) {
                                  prepare(fill, true);
                                  fill.covered.assign((std::size_t(image_.width()) + 63) / 64, 0);
                                  std::for_each(fill.byTop.begin(), fill.byTop.end(), span);
                              }},
                   layer);
    }
    coverages_.clear();
    if (rowsRepeat_) {
        for (Layer& layer : layers_) {
            if (auto* opaque = std::get_if<OpaqueFill>(&layer)) {
                coverages_.push_back({opaque->coverage.data(), opaque->source, 0, &opaque->activeWide});
            } else if (auto* blended = std::get_if<BlendedFill>(&layer)) {
                coverages_.push_back(
                    {blended->coverage.data(), blended->source, blended->inverseAlpha, nullptr});
            }
        }
    }
    // Every rectangle counted in them ends within a flush: they are all 0 again after one.
    const std::size_t columns = std::size_t(image_.width());
    if (rowsRepeat_ && opaqueCoverage_.size() != columns) {
        opaqueCoverage_.assign(columns, 0);
        blendedCoverage_.assign(columns, 0);
        blendedColumns_.assign((columns + 63) / 64, 0);
    }
    blendedOnlyColumns_ = 0;
    wideOpaqueRuns_ = 0;
    narrowOpaqueRuns_ = 0;
    const auto* spread = rowsRepeat_ ? &std::get<FirstColumnSpread>(layers_.front()) : nullptr;
    const QRect repeating = spread ? spread->area : QRect();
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
        const int fewColumns = repeating.width() / 8;
        // A recoloured row reads every column and works out each pixel that changed or blends on
        // the new colour through the layers: that pays for a few dozen of those, against filling
        // a row that many narrow rectangles cross (a dense line's spans, or several lines').
        const int fewWorkedOut = repeating.width() / 96;
        const int manyRuns = repeating.width() / 8;
        wideOpaqueInRow_ = rowsRepeat_ && wideOpaqueRuns_ > 0;
        const bool copied =
            rowsRepeat_ && y > repeating.top() && y <= repeating.bottom() && changedPixels_ <= fewColumns;
        if (copied && first == firstAbove) {
            copyRowAbove(y, row, stride, first);
        } else if (copied && changedPixels_ + blendedOnlyColumns_ <= fewWorkedOut && !wideOpaqueInRow_ &&
                   narrowOpaqueRuns_ >= manyRuns) {
            recolourRowAbove(y, row, stride, first);
        } else {
            fillRow(y, row);
        }
        firstAbove = first;
        endRow(y);
    }
    layers_.clear();
    coverages_.clear();
    lastColour_.reset();
    changedColumns_.clear();
}
