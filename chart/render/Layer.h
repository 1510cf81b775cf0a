#pragma once

#include "chart/render/DataSet.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

class Axis;

// A layer of an XY chart: data sets drawn over shared x data, on the first or second y axis.
// The layer takes its own copies of every array; layers of one chart may share one copy of x data.
class Layer {
public:
    enum class Kind { Line, Area, Spread };
    enum class YAxis { Primary, Secondary };

    Layer(Kind kind, const Axis& primaryYAxis, const Axis& secondaryYAxis)
        : kind_(kind), primaryYAxis_(primaryYAxis), secondaryYAxis_(secondaryYAxis) {}
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    DataSet& addDataSet(std::span<const double> values, Colour colour, const QString& name = {});
    // The same, taking the values over instead of copying them.
    DataSet& addDataSet(std::vector<double>&& values, Colour colour, const QString& name = {});
    void setXData(std::span<const double> xs);
    // The x data of other, without a copy of its own: a chart's layers over the same points keep
    // one copy of their times, which for a view of 50,000 samples costs as much as reading them.
    void shareXData(const Layer& other) { xData_ = other.xData_; }
    void setYAxis(YAxis axis) { yAxis_ = axis; }
    // With the transparent gap colour a no-value point breaks the layer; any other colour
    // bridges it.
    void setGapColour(Colour colour) { gapColour_ = colour; }
    void setBorderColour(Colour colour) { borderColour_ = colour; }
    // A comparison layer (another series drawn beside the one the chart is about) is drawn as any
    // other, but leaves the y axes' automatic scales and the x value the cursor lands on to the
    // layers that are not.
    void setComparison(bool comparison) { comparison_ = comparison; }
    bool isComparison() const { return comparison_; }

    Kind kind() const { return kind_; }
    const Axis& yAxis() const { return yAxis_ == YAxis::Primary ? primaryYAxis_ : secondaryYAxis_; }
    bool breaksAtNoValue() const { return ChartColour::isTransparent(gapColour_); }
    Colour borderColour() const { return borderColour_; }

    int dataSetCount() const { return int(dataSets_.size()); }
    // The data sets counted from the one added last.
    const DataSet& dataSetByZ(int index) const {
        return *dataSets_[dataSets_.size() - 1 - std::size_t(index)];
    }
    const DataSet& dataSet(int index) const { return *dataSets_[std::size_t(index)]; }

    // The number of points: the longest data set.
    int pointCount() const { return pointCount_; }
    // The x value of a point: its x data, or its index when the layer has none.
    double xValue(int index) const {
        if (index < 0 || index >= pointCount_) {
            return DataSet::NoValue;
        }
        const std::vector<double>& xs = xData();
        if (xs.empty()) {
            return index;
        }
        return index < int(xs.size()) ? xs[std::size_t(index)] : DataSet::NoValue;
    }
    // The layer's x data; empty when its points are placed by index.
    const std::vector<double>& xData() const { return xData_ ? xData_->values : NoXData; }
    bool xDataSorted() const { return !xData_ || xData_->sorted; }
    // Points [first, end).
    struct IndexRange {
        int first = 0;
        int end = 0;
    };
    // Of the first count points, those whose x lies between low and high, found by bisection:
    // nullopt unless the x data are sorted and give each of those points its x.
    std::optional<IndexRange> sortedPointsBetween(double low, double high, int count) const;
    // The index of the point whose x value lies within tolerance of x (the first such), else
    // DataSet::NoIndex.
    int xIndexOf(double x, double tolerance = 0.0) const;
    // The point whose x value is nearest to x, else DataSet::NoIndex; among equals the first.
    int nearestIndex(double x) const;

private:
    Kind kind_;
    const Axis& primaryYAxis_;
    const Axis& secondaryYAxis_;
    YAxis yAxis_ = YAxis::Primary;
    std::vector<std::unique_ptr<DataSet>> dataSets_;
    struct XData {
        std::vector<double> values;
        bool sorted = true;
    };
    static const std::vector<double> NoXData;
    std::shared_ptr<const XData> xData_;
    int pointCount_ = 0;
    Colour gapColour_ = ChartColour::Transparent;
    Colour borderColour_ = ChartColour::Transparent;
    bool comparison_ = false;
};
