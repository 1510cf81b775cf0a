/*
 * Keeps running sums over a run's replies and derives the figures from them on demand, so no reply
 * has to be stored. Each batch goes to the recent loss first, then through one loop that updates
 * the counters, sums and histogram. For replies of 1000, 1200 and 900 microseconds the shift is
 * 1000, the shifted sum 100, the squares 50000 and the differences 500.
 */
#include "measure/RoundTripStatistics.h"

#include "engine/PingResult.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void RoundTripStatistics::add(std::int64_t sendTime, std::int32_t code, std::int32_t rttMicroseconds) {
    const PingResult result{sendTime, code, rttMicroseconds};
    add(std::span(&result, 1));
}

void RoundTripStatistics::add(std::span<const PingResult> results) {
    recentLoss_.add(results);
    if (replies_ == 0) {
        // The first reply starts the extremes and the chain of differences with itself.
        const auto first = std::find_if(results.begin(), results.end(),
                                        [](const PingResult& result) { return result.code >= 0; });
        if (first != results.end()) {
            // Seeding the previous reply with the first one makes its own difference 0, so n
            // replies add n - 1 real differences. The shift must then stay the same until clear(),
            // because both shifted sums are measured from it.
            minimum_ = maximum_ = previousReply_ = shift_ = replyValue(*first);
        }
    }
    // No call and no branch on the run's state inside this loop: the running totals stay in
    // registers for the whole batch.
    std::int64_t replies = replies_;
    std::int64_t timedOut = timedOut_;
    std::int64_t failed = failed_;
    std::int32_t minimum = minimum_;
    std::int32_t maximum = maximum_;
    std::int32_t previous = previousReply_;
    const std::int64_t shift = shift_;
    std::int64_t differenceSum = differenceSum_;
    std::int64_t shiftedSum = shiftedSum_;
    double shiftedSquares = shiftedSquares_;
    for (const PingResult& result : results) {
        const std::int32_t code = result.code;
        if (code < 0) {
            // A resolution result is neither a time-out nor a failure, so it must not raise
            // sent().
            if (code != ResultCode::ResolutionFinished) {
                ++(code == ResultCode::TimedOut ? timedOut : failed);
            }
            continue;
        }
        const std::int32_t value = replyValue(result);
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
        differenceSum += std::llabs(std::int64_t{value} - previous);
        previous = value;
        ++replies;
        const std::int64_t shifted = value - shift;
        shiftedSum += shifted;
        shiftedSquares += static_cast<double>(shifted * shifted);
        histogram_.add(value);
    }
    replies_ = replies;
    timedOut_ = timedOut;
    failed_ = failed;
    minimum_ = minimum;
    maximum_ = maximum;
    previousReply_ = previous;
    differenceSum_ = differenceSum;
    shiftedSum_ = shiftedSum;
    shiftedSquares_ = shiftedSquares;
}

void RoundTripStatistics::clear() {
    // With no replies left, the next add() that holds a reply seeds the extremes and the shift
    // anew.
    replies_ = timedOut_ = failed_ = 0;
    minimum_ = maximum_ = previousReply_ = shift_ = 0;
    differenceSum_ = shiftedSum_ = 0;
    shiftedSquares_ = 0;
    recentLoss_.clear();
    histogram_.clear();
}

double RoundTripStatistics::average() const {
    // In the example this is 1000 + 100 / 3, about 1033.3.
    return replies_ > 0 ? static_cast<double>(shift_) +
                              static_cast<double>(shiftedSum_) / static_cast<double>(replies_)
                        : -1;
}

double RoundTripStatistics::standardDeviation() const {
    if (replies_ < 2) {
        return -1;
    }
    const auto count = static_cast<long double>(replies_);
    const auto shiftedSum = static_cast<long double>(shiftedSum_);
    // The sum of squares about the mean, from the shifted sums: 50000 - 100 * 100 / 3 is about
    // 46667, and halving that gives a deviation of about 152.8.
    const long double squaredDeviations =
        static_cast<long double>(shiftedSquares_) - shiftedSum * shiftedSum / count;
    // Rounding can leave a tiny negative number when the replies are nearly equal; the floor at 0
    // keeps the square root from returning NaN.
    return static_cast<double>(std::sqrt(std::max(0.0L, squaredDeviations) / (count - 1)));
}

double RoundTripStatistics::jitter() const {
    // In the example 500 / 2 gives 250.
    return replies_ > 1 ? static_cast<double>(differenceSum_) / static_cast<double>(replies_ - 1) : -1;
}

std::int32_t RoundTripStatistics::percentile(double percent) const {
    if (replies_ == 0) {
        return -1;
    }
    // A bucket's middle can lie outside the replies seen: a lone reply of 4099 falls in the bucket
    // 4096 to 4099, whose middle is 4097, and the clamp brings it back to 4099.
    return std::clamp(histogram_.percentile(percent), minimum_, maximum_);
}
