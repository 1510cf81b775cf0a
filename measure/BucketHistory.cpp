/*
 * Keeps a run's samples as buckets in one ring per level and picks the level a query reads. Each
 * sample goes to every level, where append first opens buckets up to its time if that lies at or
 * past newestEnd. firstIndex, firstSlot and held together map a time index to a ring slot, so they
 * must change in step. chooseLevel relies on dropped and firstIndex to tell how far back a level
 * reaches.
 */
#include "measure/BucketHistory.h"

#include <algorithm>

BucketHistory::BucketHistory() : levels_(LevelCount) {
    double width = FinestWidth;
    for (Level& level : levels_) {
        level.width = width;
        width *= 2;
    }
}

// Widths stay, as only the constructor sets them; the rings keep their capacity, so memoryBytes
// does not fall.
void BucketHistory::clear() {
    for (Level& level : levels_) {
        level.ring.clear();
        level.firstIndex = 0;
        level.firstSlot = 0;
        level.held = 0;
        level.newestEnd = 0;
        level.dropped = false;
    }
}

void BucketHistory::add(double time, double roundTrip) {
    for (Level& level : levels_) {
        level.add(time, roundTrip);
    }
}

void BucketHistory::Level::add(double time, double roundTrip) {
    if (held == 0 || time >= newestEnd) {
        append(static_cast<std::int64_t>(std::floor(time / width)));
    }
    HistoryBucket& bucket = newest();
    ++bucket.count;
    if (std::isnan(roundTrip)) {
        ++bucket.lost;
        return;
    }
    const auto value = static_cast<float>(roundTrip);
    // count already includes this sample, so 1 means the first reply, even after losses. Comparing
    // with the initial 0 instead would hold lowest at 0.
    if (bucket.replies() == 1) {
        bucket.lowest = value;
        bucket.highest = value;
    } else {
        bucket.lowest = std::min(bucket.lowest, value);
        bucket.highest = std::max(bucket.highest, value);
    }
    bucket.sum += roundTrip;
}

// Makes index the newest bucket, with empty buckets for the time between; a gap wider than the
// level holds leaves only the new bucket.
void BucketHistory::Level::append(std::int64_t index) {
    const std::int64_t newestIndex = firstIndex + held - 1;
    if (held == 0 || index - newestIndex >= BucketsPerLevel) {
        dropped = dropped || held > 0;
        ring.clear();
        firstIndex = index;
        firstSlot = 0;
        held = 0;
    }
    for (std::int64_t next = held == 0 ? index : newestIndex + 1; next <= index; ++next) {
        if (ring.size() < BucketsPerLevel) {
            ring.emplace_back();
            ++held;
        } else {
            // The ring is full: the new bucket takes the oldest one's place.
            ring[firstSlot] = HistoryBucket{};
            dropped = true;
            // In a full ring starting at index 0, index 65536 overwrites slot 0 and firstSlot
            // becomes 1; newest() then finds (1 + 65535) % 65536 = 0.
            firstSlot = (firstSlot + 1) % ring.size();
            ++firstIndex;
        }
    }
    newestEnd = static_cast<double>(index + 1) * width;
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
    for (int k = 0; k < LevelCount; ++k) {
        const Level& level = levels_[static_cast<std::size_t>(k)];
        // A level that dropped nothing qualifies even when from lies before its first bucket.
        if (level.width >= minimumWidth &&
            (!level.dropped || static_cast<double>(level.firstIndex) * level.width <= from)) {
            return k;
        }
    }
    return LevelCount - 1;
}

std::size_t BucketHistory::memoryBytes() const {
    std::size_t bytes = sizeof(*this) + levels_.capacity() * sizeof(Level);
    for (const Level& level : levels_) {
        bytes += level.ring.capacity() * sizeof(HistoryBucket);
    }
    return bytes;
}
