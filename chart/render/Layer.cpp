#include "chart/render/Layer.h"

#include "chart/render/Axis.h"

#include <algorithm>
#include <cmath>

const Axis& DataSet::yAxis() const {
    return layer_.yAxis();
}

DataSet& Layer::addDataSet(std::span<const double> values, Colour colour, const QString& name) {
    return addDataSet(std::vector<double>(values.begin(), values.end()), colour, name);
}

DataSet& Layer::addDataSet(std::vector<double>&& values, Colour colour, const QString& name) {
    dataSets_.push_back(std::make_unique<DataSet>(*this, std::move(values), colour, name));
    pointCount_ = std::max(pointCount_, dataSets_.back()->size());
    return *dataSets_.back();
}

void Layer::setXData(std::span<const double> xs) {
    xData_.assign(xs.begin(), xs.end());
    xDataSorted_ = std::is_sorted(xData_.begin(), xData_.end());
}

std::optional<Layer::IndexRange> Layer::sortedPointsBetween(double low, double high, int count) const {
    if (!xDataSorted_ || int(xData_.size()) < count) {
        return std::nullopt;
    }
    const auto begin = xData_.begin();
    const auto end = xData_.begin() + count;
    return IndexRange{int(std::lower_bound(begin, end, low) - begin),
                      int(std::upper_bound(begin, end, high) - begin)};
}

int Layer::xIndexOf(double x, double tolerance) const {
    const int count = pointCount();
    if (xData_.empty()) {
        const double index = std::round(x);
        return index >= 0 && index < count && std::fabs(index - x) <= tolerance ? int(index)
                                                                                : DataSet::NoIndex;
    }
    const int limit = std::min(count, int(xData_.size()));
    if (xDataSorted_) {
        const auto found = std::lower_bound(xData_.begin(), xData_.begin() + limit, x - tolerance);
        if (found != xData_.begin() + limit && *found <= x + tolerance) {
            return int(found - xData_.begin());
        }
        return DataSet::NoIndex;
    }
    for (int i = 0; i < limit; ++i) {
        if (std::fabs(xData_[std::size_t(i)] - x) <= tolerance) {
            return i;
        }
    }
    return DataSet::NoIndex;
}

int Layer::nearestIndex(double x) const {
    const int count = pointCount();
    if (count == 0) {
        return DataSet::NoIndex;
    }
    if (xData_.empty()) {
        return std::clamp(int(std::lround(x)), 0, count - 1);
    }
    const int limit = std::min(count, int(xData_.size()));
    int best = DataSet::NoIndex;
    auto consider = [&](int i) {
        if (i < 0 || i >= limit || xData_[std::size_t(i)] == DataSet::NoValue) {
            return;
        }
        if (best == DataSet::NoIndex ||
            std::fabs(xData_[std::size_t(i)] - x) < std::fabs(xData_[std::size_t(best)] - x)) {
            best = i;
        }
    };
    if (xDataSorted_) {
        const auto found = int(std::lower_bound(xData_.begin(), xData_.begin() + limit, x) - xData_.begin());
        consider(found - 1);
        consider(found);
    } else {
        for (int i = 0; i < limit; ++i) {
            consider(i);
        }
    }
    return best;
}
