#pragma once

#include "measure/RoundTripSpread.h"
#include "measure/SpreadStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// What a span of the run's time held: its lowest, highest and mean round trip (ms) over the
// replies, how many requests were sent in it and how many of them were lost. The spread of its
// round trips lies in its level's SpreadStore.
struct HistoryBucket {
    float lowest = 0;
    float highest = 0;
    double sum = 0;
    std::uint32_t count = 0;
    std::uint32_t lost = 0;
    // Where the spread starts in the store, and its size; the newest bucket's is still being
    // filled and is kept whole beside the ring.
    std::uint32_t spreadStart = 0;
    std::uint16_t spreadBytes = 0;

    std::uint32_t replies() const { return count - lost; }
    double mean() const { return replies() > 0 ? sum / replies() : 0; }
};

// The whole run at several resolutions, so that a chart can show any part of a run of weeks at
// the detail its pixel columns can use, in bounded memory. Level k cuts the run's time into
// buckets of FinestWidth * 2^k seconds and keeps the newest BucketsPerLevel of them: the fine
// levels reach back minutes or hours, the coarse ones to the run's start. Every sample goes into
// its bucket at every level, so each level is exact for the span it holds. Samples come in send
// order; one sent before the newest bucket of a level counts into that bucket.
//
// Each bucket also keeps the spread of its round trips (RoundTripSpread). The bins are the same in
// every bucket, so a bucket's spread is exactly the sum of the spreads of the finer buckets it
// covers, and the percentiles of any stretch come from the buckets that make it up.
class BucketHistory {
public:
    static constexpr double FinestWidth = 0.1;
    static constexpr int LevelCount = 20;
    static constexpr int BucketsPerLevel = 1 << 16;
    // The most a level's spreads take; past it the level gives up its oldest buckets early, as a
    // full ring does, and a coarser level shows their time.
    static constexpr std::size_t SpreadBytesPerLevel = std::size_t{4} << 20;

    // What a Spread is added to, for its percentiles.
    using Counts = RoundTripSpread;

    // How a history is laid out. A target probed seldom (a path's hop, once a second) would hold
    // one probe in many empty buckets of the finest levels, and more buckets a level than a view
    // has columns: it skips the levels finer than its interval and keeps fewer buckets on each.
    struct Shape {
        // The finest level's buckets are FinestWidth * 2^skippedLevels wide.
        int skippedLevels = 0;
        int bucketsPerLevel = BucketsPerLevel;
        std::size_t spreadBytesPerLevel = SpreadBytesPerLevel;
        bool operator==(const Shape&) const = default;
    };
    // For a target probed every interval ms: no level finer than the interval, and 2048 buckets a
    // level, which show a view of the newest time up to 2048 columns wide one bucket a column;
    // older time zoomed in comes from a coarser level (a day back, 51 s buckets at one probe a
    // second), where the series holds the newest probes exactly.
    static Shape sparseShape(std::int32_t intervalMilliseconds);

    BucketHistory();
    explicit BucketHistory(Shape shape);
    const Shape& shape() const { return shape_; }
    // Empties the history and lays it out anew.
    void reshape(Shape shape);

    void clear();
    // time: the send time in seconds; roundTrip: ms, or NaN for a request that was lost.
    void add(double time, double roundTrip);

    bool empty() const { return levels_.front().held == 0; }
    // The start of the oldest bucket held; 0 when empty.
    double oldestTime() const;

    // A bucket's spread, as forEachBucket hands it out: valid until the next add or clear.
    class Spread {
    public:
        void mergeInto(RoundTripSpread& into) const {
            if (open_ != nullptr) {
                into.merge(*open_);
            } else {
                store_->mergeInto(bucket_->spreadStart, bucket_->spreadBytes, into);
            }
        }

        // The bucket's percentiles (ascending, ms), adding its bins to also: one pass over them.
        template <std::size_t Count>
        std::array<double, Count> percentiles(const std::array<double, Count>& percents,
                                              RoundTripSpread& also) const {
            if (open_ != nullptr) {
                also.merge(*open_);
                return open_->percentiles(percents);
            }
            return RoundTripSpread::percentilesOf(percents, bucket_->replies(), [&](auto visit) {
                store_->forEachBin(bucket_->spreadStart, bucket_->spreadBytes,
                                   [&](int bin, std::uint64_t count) {
                                       also.addToBin(bin, count);
                                       visit(bin, count);
                                   });
            });
        }

    private:
        friend class BucketHistory;
        Spread(const SpreadStore* store, const HistoryBucket* bucket, const RoundTripSpread* open)
            : store_(store), bucket_(bucket), open_(open) {}
        const SpreadStore* store_;
        const HistoryBucket* bucket_;
        const RoundTripSpread* open_;
    };

    // Calls visit(start, width, bucket) for each bucket with requests that overlaps [from, to),
    // in time order, from the finest level whose buckets are at least minimumWidth seconds wide
    // and that still holds the time from (the coarsest level when none does). A visit that takes
    // a fourth argument is also given the bucket's Spread.
    template <class Visit>
    void forEachBucket(double from, double to, double minimumWidth, Visit visit) const {
        const Level& level = levels_[chooseLevel(from, minimumWidth)];
        if (level.held == 0 || to <= from) {
            return;
        }
        const std::int64_t newest = level.firstIndex + level.held - 1;
        std::int64_t index =
            std::max(level.firstIndex, static_cast<std::int64_t>(std::floor(from / level.width)));
        const std::int64_t last =
            std::min(newest, static_cast<std::int64_t>(std::ceil(to / level.width)) - 1);
        for (; index <= last; ++index) {
            const HistoryBucket& bucket = level.at(index);
            if (bucket.count == 0) {
                continue;
            }
            const double start = static_cast<double>(index) * level.width;
            if constexpr (std::is_invocable_v<Visit&, double, double, const HistoryBucket&, const Spread&>) {
                visit(start, level.width, bucket,
                      Spread(&level.spreads, &bucket, index == newest ? &level.open : nullptr));
            } else {
                visit(start, level.width, bucket);
            }
        }
    }

    // The buckets forEachBucket visits for these arguments: how wide they are, and where the
    // newest of them, the one samples still go into, starts.
    double bucketWidth(double from, double minimumWidth) const {
        return levels_[chooseLevel(from, minimumWidth)].width;
    }
    double newestBucketStart(double from, double minimumWidth) const {
        const Level& level = levels_[chooseLevel(from, minimumWidth)];
        return level.newestEnd - level.width;
    }

    // Bytes the buckets take, reserved or used.
    std::size_t memoryBytes() const;

private:
    struct Level {
        std::vector<HistoryBucket> ring;
        SpreadStore spreads{SpreadBytesPerLevel};
        // The newest bucket's spread.
        RoundTripSpread open;
        // The oldest bucket held: its index on the level's time grid and its place in the ring.
        std::int64_t firstIndex = 0;
        std::size_t firstSlot = 0;
        std::int64_t held = 0;
        double width = 0;
        // The newest bucket ends here; a sample before it needs no index computed.
        double newestEnd = 0;
        // Whether buckets of this run were given up, so that the level no longer reaches its start.
        bool dropped = false;
        // The most buckets the ring holds.
        std::size_t capacity = BucketsPerLevel;

        const HistoryBucket& at(std::int64_t index) const {
            return ring[(firstSlot + static_cast<std::size_t>(index - firstIndex)) % ring.size()];
        }
        HistoryBucket& newest() {
            return ring[(firstSlot + static_cast<std::size_t>(held - 1)) % ring.size()];
        }
        void add(double time, double roundTrip, int bin);
        void append(std::int64_t index);
        void closeNewest();
        void dropOldest();
    };

    int chooseLevel(double from, double minimumWidth) const;

    Shape shape_;
    std::vector<Level> levels_;
};
