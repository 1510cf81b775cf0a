/*
 * Stores the column summaries with their look and colours, and derives the chart's generic layer
 * data from them: x values and two transparent data sets.
 */
#include "chart/render/SpreadLayer.h"

void SpreadLayer::setColumns(std::vector<ColumnSummary> columns, Look look, Colour outer, Colour inner,
                             const LossColours& lossColours) {
    columns_ = std::move(columns);
    look_ = look;
    outer_ = outer;
    inner_ = inner;
    lossColours_ = lossColours;
    std::vector<double> middles;
    std::vector<double> low;
    std::vector<double> high;
    middles.reserve(columns_.size());
    low.reserve(columns_.size());
    high.reserve(columns_.size());
    for (const ColumnSummary& column : columns_) {
        middles.push_back((column.start + column.end) / 2);
        const bool replies = column.replies() > 0;
        // A column without replies still adds an entry to both edges, so that each index keeps
        // meaning the same column as in the middles.
        low.push_back(!replies ? DataSet::NoValue : look == Look::Smoke ? column.p5 : column.lowest);
        high.push_back(!replies ? DataSet::NoValue : look == Look::Smoke ? column.p95 : column.highest);
    }
    setXData(middles);
    addDataSet(std::move(low), ChartColour::Transparent);
    addDataSet(std::move(high), ChartColour::Transparent);
}
