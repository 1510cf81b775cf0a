#pragma once

#include "chart/core/NoValue.h"
#include "chart/render/Colour.h"

#include <QString>
#include <span>
#include <vector>

class Axis;
class Layer;

// One data series of a layer: its own copy of the values, a colour and a name.
class DataSet {
public:
    static constexpr double NoValue = NoChartValue;
    static constexpr int NoIndex = -1;

    DataSet(const Layer& layer, std::vector<double> values, Colour colour, QString name)
        : layer_(layer), values_(std::move(values)), colour_(colour), name_(std::move(name)) {}

    const QString& name() const { return name_; }
    Colour colour() const { return colour_; }
    int size() const { return int(values_.size()); }
    const std::vector<double>& values() const { return values_; }
    // The value at index; NoValue for NoIndex or an index out of range.
    double value(int index) const {
        return index >= 0 && index < size() ? values_[std::size_t(index)] : NoValue;
    }
    // Where the point at index is plotted on the y axis: for line and area layers its value.
    double position(int index) const { return value(index); }
    // What a label tells of the point at index: its value, unless the values are positions
    // (a clamped or transformed value) and the true ones were given here.
    void setLabelValues(std::vector<double> values) { labelValues_ = std::move(values); }
    double labelValue(int index) const {
        if (labelValues_.empty()) {
            return value(index);
        }
        return index >= 0 && index < int(labelValues_.size()) ? labelValues_[std::size_t(index)] : NoValue;
    }
    // The axis the data set is scaled on.
    const Axis& yAxis() const;

private:
    const Layer& layer_;
    std::vector<double> values_;
    Colour colour_;
    QString name_;
    std::vector<double> labelValues_;
};
