#pragma once

#include "chart/render/Colour.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// Fills many small rectangles of one colour straight into a premultiplied ARGB image, blending
// source-over, clipped to a rectangle. QPainter sends every fill taller than a few dozen rows to
// its thread pool; for thousands of thin rectangles (a dense line's column spans, band edges) that
// costs far more than the pixels themselves.
//
// Fills are queued and drawn together by flush(), row by row: each row is read and written once
// for all of them while it is in the cache, instead of once per fill (a chart of 1920 x 1080 is
// 8 MB, more than the cache holds). The picture is the same as drawing the fills one after the
// other: a pixel that several rectangles of one fill cover is blended once for each.
//
// Below a first column spread over the rows, a row whose first pixel and rectangles are those of
// the row above is a copy of that row, except in the columns where a rectangle starts or ended:
// a plot's background changes colour every few rows, and its lines and bands run down
// hundreds of rows. Where only the first pixel changed, so do the columns that no opaque
// rectangle covers: a gradient's rows are copied as well.
class RectBlender {
public:
    // Draws only inside bounds, all of the image when they are not given.
    explicit RectBlender(QImage& image, std::optional<QRect> bounds = std::nullopt);
    ~RectBlender();
    RectBlender(const RectBlender&) = delete;
    RectBlender& operator=(const RectBlender&) = delete;

    // The clip of the fills queued from now on.
    void setClip(const QRect& clip);
    void fill(const std::vector<QRect>& rects, Colour colour);
    void fill(const QRect& rect, Colour colour);
    // Fills every row of area (within the bounds) with the colour of that row's leftmost pixel.
    void extendFirstColumn(const QRect& area);
    // Draws what is queued. Drawing over the same pixels by other means must wait for it; the
    // destructor flushes too.
    void flush();

private:
    // A queued fill is a layer of one of three kinds, drawn in the order queued.
    //
    // The first column's colour spread over each row of an area.
    struct FirstColumnSpread {
        QRect area;
    };
    // Rectangles of one colour, sorted by their top and by their bottom, and what the current row
    // needs of them.
    struct RectQueue {
        std::uint32_t source = 0;
        std::uint32_t inverseAlpha = 0;
        std::vector<QRect> byTop;
        std::size_t nextStart = 0;
        std::vector<QRect> byBottom;
        std::size_t nextEnd = 0;
        // How many rectangles cover each column of the current row.
        std::vector<std::uint32_t> coverage;
    };
    // The columns from left to right of a rectangle that reaches down to row bottom.
    struct ActiveRun {
        int left = 0;
        int right = 0;
        int bottom = 0;
    };
    // A pixel under several rectangles is the same however often it is filled: each row fills
    // the rectangles that cross it, one after the other. Only the narrow ones are counted in the
    // coverage, and only while rows may be copied.
    struct OpaqueFill : RectQueue {
        // The rectangles that may cross the current row, the wide ones (not counted by column)
        // apart. Those that ended in rows copied from above are dropped when a row is filled. A
        // line's column spans are narrow runs by the thousand, a few pixels each: a row fills
        // them pixel by pixel, and the wide ones with the library's fill.
        std::vector<ActiveRun> active;
        std::vector<ActiveRun> activeWide;
    };
    // A pixel is blended once for each rectangle over it: each row counts, column by column, how
    // many rectangles cover it.
    struct BlendedFill : RectQueue {
        // A bit set of the columns covered at all, and those columns, grouped by how many
        // rectangles cover them, so that the pixels a row blends alike follow each other. They are
        // kept while no rectangle starts or ends: a band spans hundreds of rows alike.
        int activeCount = 0;
        std::vector<std::uint64_t> covered;
        std::vector<std::vector<int>> columnsByTimes;
        bool columnsStale = true;
    };
    using Layer = std::variant<FirstColumnSpread, OpaqueFill, BlendedFill>;
    // What working out one pixel of a copied row needs of a queue of rectangles, in one place:
    // a copied row works out thousands, each through every layer.
    struct CoverageOf {
        const std::uint32_t* coverage = nullptr;
        std::uint32_t source = 0;
        // 0 for an opaque fill, whose wide rectangles are not counted in the coverage.
        std::uint32_t inverseAlpha = 0;
        const std::vector<ActiveRun>* activeWide = nullptr;
    };
    struct ColumnRange {
        int first = 0;
        int last = 0;
    };

    RectQueue& queueFor(Colour colour);
    static RectQueue* queueOf(Layer& layer);
    bool rowsRepeat() const;
    // Sorts the rectangles by their top and, where the columns are counted, by their bottom.
    void prepare(RectQueue& queue, bool countsColumns);
    // Counts a rectangle that starts in the current row (step 1) or ended in the row above (step
    // -1), and marks its columns changed.
    void markChanged(const QRect& area);
    void count(OpaqueFill& fill, const QRect& area, int step);
    void count(BlendedFill& fill, const QRect& area, int step);
    void startRow(int y);
    void fillRow(int y, std::uint32_t* row);
    void endRow(int y);
    void copyRowAbove(int y, std::uint32_t* row, qsizetype stride, std::uint32_t first);
    // As copyRowAbove, for a row whose first pixel differs from the row above: the columns that
    // no opaque rectangle covers take the new colour as well.
    void recolourRowAbove(int y, std::uint32_t* row, qsizetype stride, std::uint32_t first);
    std::uint32_t pixelAt(int x, int y, std::uint32_t first) const;
    static void fillRow(const FirstColumnSpread& spread, int y, std::uint32_t* row);
    static void fillRow(OpaqueFill& fill, int y, std::uint32_t* row);
    static void fillRow(BlendedFill& fill, int y, std::uint32_t* row);
    static void findColumns(BlendedFill& fill);
    static void blendColumns(const BlendedFill& fill, const std::vector<int>& columns, std::uint32_t times,
                             std::uint32_t* row);

    QImage& image_;
    QRect bounds_;
    QRect clip_;
    bool drawable_ = false;
    std::vector<Layer> layers_;
    // A fill in the colour of the last queued rectangles joins them.
    std::optional<Colour> lastColour_;
    // Whether the rows being flushed may be copied from the row above (see the class comment).
    bool rowsRepeat_ = false;
    // The columns whose rectangles differ from the row above: those that start in the current
    // row or ended in the row above.
    std::vector<ColumnRange> changedColumns_;
    int changedPixels_ = 0;
    // How many narrow opaque rectangles, and how many blended ones, of all layers cover each
    // column of the current row, while rows may be copied.
    // The queues of the layers drawn, while rows may be copied.
    std::vector<CoverageOf> coverages_;
    std::vector<std::uint32_t> opaqueCoverage_;
    std::vector<std::uint32_t> blendedCoverage_;
    // The columns that blended rectangles cover, as a bit set.
    std::vector<std::uint64_t> blendedColumns_;
    // The columns that only blended rectangles cover: a recoloured row works each of them out.
    int blendedOnlyColumns_ = 0;
    // How many wide opaque rectangles, which the column counts leave out, cross the current row,
    // and whether any does: without one, a column that the counts find uncovered shows the first
    // pixel.
    int wideOpaqueRuns_ = 0;
    // How many narrow opaque rectangles cross the current row: what filling it costs.
    int narrowOpaqueRuns_ = 0;
    bool wideOpaqueInRow_ = false;
};
