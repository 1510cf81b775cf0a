#include "measure/BucketHistory.h"

#include <algorithm>
#include <cmath>

BucketHistory::BucketHistory() : BucketHistory(Shape{}) {}

BucketHistory::BucketHistory(Shape shape) {
    reshape(shape);
}

BucketHistory::Shape BucketHistory::sparseShape(std::int32_t intervalMilliseconds) {
    Shape shape;
    shape.bucketsPerLevel = 2048;
    shape.spreadBytesPerLevel = std::size_t{256} << 10;
    // Up to the level whose buckets are as wide as the interval; a coarsest level stays.
    double width = FinestWidth;
    while (width * 1000.0 < intervalMilliseconds && shape.skippedLevels < LevelCount - 1) {
        width *= 2;
        ++shape.skippedLevels;
    }
    return shape;
}

void BucketHistory::reshape(Shape shape) {
    shape.skippedLevels = std::clamp(shape.skippedLevels, 0, LevelCount - 1);
    shape.bucketsPerLevel = std::max(shape.bucketsPerLevel, 1);
    shape_ = shape;
    levels_.clear();
    double width = FinestWidth * std::ldexp(1.0, shape.skippedLevels);
    for (int k = shape.skippedLevels; k < LevelCount; ++k) {
        Level& level = levels_.emplace_back();
        level.width = width;
        level.capacity = static_cast<std::size_t>(shape.bucketsPerLevel);
        level.spreads = SpreadStore(shape.spreadBytesPerLevel);
        width *= 2;
    }
}

void BucketHistory::clear() {
    for (Level& level : levels_) {
        level.ring.clear();
        level.spreads.clear();
        level.open.clear();
        level.firstIndex = 0;
        level.firstSlot = 0;
        level.held = 0;
        level.newestEnd = 0;
        level.dropped = false;
    }
}

namespace {
// A send time on a bucket's edge (0.3 s, whose double divided by 0.1 gives 2.9999999999999996)
// belongs to the bucket that starts there: without this, two sends of a regular interval would
// share one bucket and leave the next empty.
constexpr double EdgeTolerance = 1e-9;
} // namespace

void BucketHistory::add(double time, double roundTrip) {
    const int bin = std::isnan(roundTrip) ? 0 : RoundTripSpread::binOf(roundTrip);
    for (Level& level : levels_) {
        level.add(time, roundTrip, bin);
    }
}

void BucketHistory::Level::add(double time, double roundTrip, int bin) {
    if (held == 0 || time >= newestEnd) {
        append(static_cast<std::int64_t>(std::floor(time / width + EdgeTolerance)));
    }
    HistoryBucket& bucket = newest();
    ++bucket.count;
    if (std::isnan(roundTrip)) {
        ++bucket.lost;
        return;
    }
    const auto value = static_cast<float>(roundTrip);
    if (bucket.replies() == 1) {
        bucket.lowest = value;
        bucket.highest = value;
    } else {
        bucket.lowest = std::min(bucket.lowest, value);
        bucket.highest = std::max(bucket.highest, value);
    }
    bucket.sum += roundTrip;
    open.addToBin(bin, 1);
}

// Makes index the newest bucket, with empty buckets for the time between; a gap wider than the
// level holds leaves only the new bucket.
void BucketHistory::Level::append(std::int64_t index) {
    const std::int64_t newestIndex = firstIndex + held - 1;
    if (held > 0 && index <= newestIndex) {
        // A time at the newest bucket's end that divides to just below it: still that bucket.
        return;
    }
    if (held == 0 || index - newestIndex >= static_cast<std::int64_t>(capacity)) {
        dropped = dropped || held > 0;
        ring.clear();
        spreads.clear();
        open.clear();
        firstIndex = index;
        firstSlot = 0;
        held = 0;
    } else {
        closeNewest();
    }
    for (std::int64_t next = held == 0 ? index : newestIndex + 1; next <= index; ++next) {
        HistoryBucket* bucket = nullptr;
        if (held < static_cast<std::int64_t>(ring.size())) {
            // Room left by buckets given up for their spreads.
            bucket = &ring[(firstSlot + static_cast<std::size_t>(held)) % ring.size()];
            ++held;
        } else if (ring.size() < capacity && firstSlot == 0) {
            bucket = &ring.emplace_back();
            ++held;
        } else {
            // The ring is full: the new bucket takes the oldest one's place.
            bucket = &ring[firstSlot];
            dropped = true;
            firstSlot = (firstSlot + 1) % ring.size();
            ++firstIndex;
            spreads.releaseBefore(ring[firstSlot].spreadStart);
        }
        // Its spread will be written where the store ends now: nothing else is written before.
        *bucket = HistoryBucket{};
        bucket->spreadStart = spreads.end();
    }
    newestEnd = (static_cast<double>(index + 1) - EdgeTolerance) * width;
}

// Packs the newest bucket's spread into the store, giving up the oldest buckets while it does not
// fit.
void BucketHistory::Level::closeNewest() {
    if (open.empty()) {
        return;
    }
    std::uint8_t packed[SpreadStore::LargestSpread];
    const std::size_t bytes = SpreadStore::pack(open, packed);
    while (!spreads.fits(bytes) && held > 1) {
        dropOldest();
    }
    spreads.append(packed, bytes);
    newest().spreadBytes = static_cast<std::uint16_t>(bytes);
    open.clear();
}

void BucketHistory::Level::dropOldest() {
    ring[firstSlot] = HistoryBucket{};
    firstSlot = (firstSlot + 1) % ring.size();
    ++firstIndex;
    --held;
    dropped = true;
    spreads.releaseBefore(ring[firstSlot].spreadStart);
}

double BucketHistory::oldestTime() const {
    // The coarsest level reaches furthest back.
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
        if (level->held > 0) {
            return static_cast<double>(level->firstIndex) * level->width;
        }
    }
    return 0;
}

int BucketHistory::chooseLevel(double from, double minimumWidth) const {
    const int count = static_cast<int>(levels_.size());
    for (int k = 0; k < count; ++k) {
        const Level& level = levels_[static_cast<std::size_t>(k)];
        if (level.width >= minimumWidth &&
            (!level.dropped || static_cast<double>(level.firstIndex) * level.width <= from)) {
            return k;
        }
    }
    return count - 1;
}

std::size_t BucketHistory::memoryBytes() const {
    std::size_t bytes = sizeof(*this) + levels_.capacity() * sizeof(Level);
    for (const Level& level : levels_) {
        bytes += level.ring.capacity() * sizeof(HistoryBucket) + level.spreads.memoryBytes();
    }
    return bytes;
}
