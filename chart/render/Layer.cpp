/*
 * Stores a layer's data sets and x values, and finds points by x. Adding a data set can raise the
 * point count, which with the length of the x data bounds the index lookups. Sorted x data are
 * bisected and unsorted ones scanned, as told by the flag set along with the data.
 */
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
    // Each data set has its own allocation, so references returned earlier stay valid when the
    // vector grows.
    dataSets_.push_back(std::make_unique<DataSet>(*this, std::move(values), colour, name));
    pointCount_ = std::max(pointCount_, dataSets_.back()->size());
    return *dataSets_.back();
}

const std::vector<double> Layer::NoXData;

void Layer::setXData(std::span<const double> xs) {
    // A new object rather than a change in place: layers sharing the former x data keep them.
    auto data = std::make_shared<XData>();
    data->values.assign(xs.begin(), xs.end());
    data->sorted = std::is_sorted(data->values.begin(), data->values.end());
    xData_ = std::move(data);
}

std::optional<Layer::IndexRange> Layer::sortedPointsBetween(double low, double high, int count) const {
    const std::vector<double>& xs = xData();
    if (!xDataSorted() || int(xs.size()) < count) {
        return std::nullopt;
    }
    const auto begin = xs.begin();
    const auto end = xs.begin() + count;
    // Both bounds are inclusive: for xs 1, 2, 2, 5 with low and high 2 this gives first 1 and end
    // 3.
    return IndexRange{int(std::lower_bound(begin, end, low) - begin),
                      int(std::upper_bound(begin, end, high) - begin)};
}

int Layer::xIndexOf(double x, double tolerance) const {
    const std::vector<double>& xs = xData();
    const int count = pointCount();
    if (xs.empty()) {
        const double index = std::round(x);
        // Without x data, x 2.4 rounds to index 2, which is 0.4 away: found with tolerance 0.5,
        // not with 0.
        return index >= 0 && index < count && std::fabs(index - x) <= tolerance ? int(index)
                                                                                : DataSet::NoIndex;
    }
    const int limit = std::min(count, int(xs.size()));
    if (xDataSorted()) {
        // The first x not below the range; if it lies above the range, so do all after it.
        const auto found = std::lower_bound(xs.begin(), xs.begin() + limit, x - tolerance);
        if (found != xs.begin() + limit && *found <= x + tolerance) {
            return int(found - xs.begin());
        }
        return DataSet::NoIndex;
    }
    for (int i = 0; i < limit; ++i) {
        if (std::fabs(xs[std::size_t(i)] - x) <= tolerance) {
            return i;
        }
    }
    return DataSet::NoIndex;
}

int Layer::nearestIndex(double x) const {
    const std::vector<double>& xs = xData();
    const int count = pointCount();
    if (count == 0) {
        return DataSet::NoIndex;
    }
    if (xs.empty()) {
        return std::clamp(int(std::lround(x)), 0, count - 1);
    }
    const int limit = std::min(count, int(xs.size()));
    int best = DataSet::NoIndex;
    auto consider = [&](int i) {
        if (i < 0 || i >= limit || xs[std::size_t(i)] == DataSet::NoValue) {
            return;
        }
        if (best == DataSet::NoIndex ||
            std::fabs(xs[std::size_t(i)] - x) < std::fabs(xs[std::size_t(best)] - x)) {
            best = i;
        }
    };
    if (xDataSorted()) {
        // Only the neighbours on either side of x can be nearest. The lower goes first and wins a
        // tie: for xs 10, 20 and x 15 the result is index 0.
        const auto found = int(std::lower_bound(xs.begin(), xs.begin() + limit, x) - xs.begin());
        consider(found - 1);
        consider(found);
    } else {
        for (int i = 0; i < limit; ++i) {
            consider(i);
        }
    }
    return best;
}
