#pragma once

#include "engine/PingResult.h"
#include "measure/RecentLoss.h"
#include "measure/RoundTripHistogram.h"

#include <cstdint>
#include <span>

// The whole run's figures at microsecond precision, beyond the counters the window shows: replies,
// time-outs and failures apart, loss over the last minute, min/avg/max, sample standard deviation,
// jitter and percentiles. Each result costs the same however long the run; memory is fixed.
class RoundTripStatistics {
public:
    // code as the pinger reports it (0 or more: a reply of rttMicroseconds; -1 timed out; -2
    // failed); sendTime in run milliseconds, in send order.
    void add(std::int64_t sendTime, std::int32_t code, std::int32_t rttMicroseconds);
    // The same for a tick's results, in order; resolution results are passed over. Running totals
    // stay in registers for the whole batch, so a full hand-off buffer costs little more than
    // walking it.
    void add(std::span<const PingResult> results);
    void clear();

    std::int64_t replies() const { return replies_; }
    std::int64_t timedOut() const { return timedOut_; }
    std::int64_t failed() const { return failed_; }
    std::int64_t sent() const { return replies_ + timedOut_ + failed_; }
    const RecentLoss& recentLoss() const { return recentLoss_; }

    // All in microseconds; meaningful once there is a reply (standard deviation and jitter once
    // there are two), else -1.
    std::int32_t minimum() const { return replies_ > 0 ? minimum_ : -1; }
    std::int32_t maximum() const { return replies_ > 0 ? maximum_ : -1; }
    double average() const;
    // Sample standard deviation (divided by n - 1).
    double standardDeviation() const;
    // Mean absolute difference between each reply and the reply before it, time-outs skipped.
    double jitter() const;
    // Nearest-rank percentile of every reply of the run, within 0.05 % (see RoundTripHistogram),
    // and never outside the smallest and largest reply.
    std::int32_t percentile(double percent) const;

private:
    // A reply's microseconds; one without them still has its whole milliseconds.
    static std::int32_t replyValue(const PingResult& result) {
        return result.rttMicroseconds >= 0 ? result.rttMicroseconds : result.code * 1000;
    }

    std::int64_t replies_ = 0;
    std::int64_t timedOut_ = 0;
    std::int64_t failed_ = 0;
    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 0;
    // Sums of each reply's distance from the run's first reply and of its square: the mean and
    // the variance without a division per reply, and the shift keeps the squares small.
    std::int32_t shift_ = 0;
    std::int64_t shiftedSum_ = 0;
    double shiftedSquares_ = 0;
    std::int32_t previousReply_ = 0;
    std::int64_t differenceSum_ = 0;
    RecentLoss recentLoss_;
    RoundTripHistogram histogram_;
};
