#include "measure/RoundTripSpread.h"

#include "measure/BucketHistory.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

// The spread every history bucket keeps: percentiles of merged buckets against the exact ones of
// the raw samples, exact merging up the levels, and the packed store as levels fill and give up.

namespace {

constexpr double Lost = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<double, 5> Percents{5, 25, 50, 75, 95};

// The nearest-rank percentile of the replies among samples.
double exactPercentile(std::vector<double> replies, double percent) {
    std::sort(replies.begin(), replies.end());
    const auto rank = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(replies.size()))));
    return replies[rank - 1];
}

struct Distribution {
    const char* name;
    // The round trip (ms, or Lost) of sample n.
    std::function<double(int, std::mt19937&)> roundTrip;
};

const std::vector<Distribution>& distributions() {
    static const std::vector<Distribution> table{
        {"constant", [](int, std::mt19937&) { return 12.5; }},
        {"two levels", [](int n, std::mt19937&) { return (n / 700) % 2 == 0 ? 8.0 : 40.0; }},
        {"long tail",
         [](int, std::mt19937& random) {
             // Mostly 10-30 ms, one in fifty 150-4000 ms.
             std::uniform_real_distribution<double> base(10, 30);
             std::uniform_real_distribution<double> tail(150, 4000);
             std::uniform_int_distribution<int> pick(0, 49);
             return pick(random) == 0 ? tail(random) : base(random);
         }},
        {"bursts of loss",
         [](int n, std::mt19937& random) {
             std::lognormal_distribution<double> roundTrip(std::log(20.0), 0.4);
             return n % 1000 < 150 ? Lost : roundTrip(random);
         }},
        {"sub-millisecond", [](int n, std::mt19937&) { return 0.02 + 0.001 * (n % 300); }},
    };
    return table;
}

// Samples at 10 ms for an hour, into a history and a list of the replies.
struct Filled {
    BucketHistory history;
    std::vector<double> times;
    std::vector<double> roundTrips;
};

Filled& filled(const Distribution& distribution) {
    static std::vector<std::unique_ptr<Filled>> made(distributions().size());
    const auto index = static_cast<std::size_t>(&distribution - distributions().data());
    if (!made[index]) {
        made[index] = std::make_unique<Filled>();
        std::mt19937 random(41);
        for (int n = 0; n < 360'000; ++n) {
            const double time = n * 0.01;
            const double roundTrip = distribution.roundTrip(n, random);
            made[index]->history.add(time, roundTrip);
            made[index]->times.push_back(time);
            made[index]->roundTrips.push_back(roundTrip);
        }
    }
    return *made[index];
}

RoundTripSpread mergedSpread(const BucketHistory& history, double from, double to, double minimumWidth,
                             double* width = nullptr) {
    RoundTripSpread spread;
    history.forEachBucket(
        from, to, minimumWidth,
        [&](double, double bucketWidth, const HistoryBucket&, const BucketHistory::Spread& bucket) {
            bucket.mergeInto(spread);
            if (width != nullptr) {
                *width = bucketWidth;
            }
        });
    return spread;
}

TEST(RoundTripSpreadTest, PercentilesOfMergedBucketsAreWithinFivePercentOfTheExactOnes) {
    for (const Distribution& distribution : distributions()) {
        Filled& run = filled(distribution);
        // A whole hour at a fine and a coarse level, and stretches that start and end on bucket
        // edges at their level.
        struct Stretch {
            double from;
            double to;
            double minimumWidth;
        };
        for (const Stretch stretch : {Stretch{0, 3600, 0.1}, Stretch{0, 3600, 50}, Stretch{409.6, 1228.8, 3},
                                      Stretch{1002, 1002.8, 0.8}, Stretch{0, 3600, 10000}}) {
            double width = 0;
            const RoundTripSpread spread =
                mergedSpread(run.history, stretch.from, stretch.to, stretch.minimumWidth, &width);
            // The samples of the buckets visited, which may reach past the stretch to bucket edges.
            const double first = std::floor(stretch.from / width);
            const double last = std::ceil(stretch.to / width) - 1;
            std::vector<double> replies;
            std::size_t requests = 0;
            for (std::size_t n = 0; n < run.times.size(); ++n) {
                // As the history puts a time on a bucket edge: into the bucket that starts there.
                const double bucket = std::floor(run.times[n] / width + 1e-9);
                if (bucket >= first && bucket <= last) {
                    ++requests;
                    if (!std::isnan(run.roundTrips[n])) {
                        replies.push_back(run.roundTrips[n]);
                    }
                }
            }
            SCOPED_TRACE(std::string(distribution.name) + ", " + std::to_string(stretch.from) + "-" +
                         std::to_string(stretch.to) + " s in buckets of " + std::to_string(width) + " s");
            ASSERT_GT(requests, 0U);
            ASSERT_FALSE(replies.empty());
            ASSERT_EQ(spread.count(), replies.size());
            const auto values = spread.percentiles(Percents);
            for (std::size_t index = 0; index < Percents.size(); ++index) {
                const double exact = exactPercentile(replies, Percents[index]);
                EXPECT_NEAR(values[index], exact, exact * 0.05) << "p" << Percents[index];
                EXPECT_DOUBLE_EQ(spread.percentile(Percents[index]), values[index]);
            }
        }
    }
}

// A coarse bucket is exactly the sum of the finer buckets it covers, whichever order they are
// added in.
TEST(RoundTripSpreadTest, MergingInAnyOrderGivesTheSameBinsAsTheCoarseLevel) {
    for (const Distribution& distribution : distributions()) {
        SCOPED_TRACE(distribution.name);
        const BucketHistory& history = filled(distribution).history;
        // One 409.6 s bucket, and its 4096 buckets of 0.1 s a level at a time.
        double coarseWidth = 0;
        const RoundTripSpread coarse = mergedSpread(history, 819.2, 1228.8, 400, &coarseWidth);
        ASSERT_DOUBLE_EQ(coarseWidth, 409.6);
        std::vector<RoundTripSpread> fine;
        history.forEachBucket(
            819.2, 1228.8, 0.1,
            [&](double, double width, const HistoryBucket&, const BucketHistory::Spread& bucket) {
                ASSERT_DOUBLE_EQ(width, 0.1);
                bucket.mergeInto(fine.emplace_back());
            });
        ASSERT_GE(fine.size(), 4000U);

        RoundTripSpread inOrder;
        for (const RoundTripSpread& spread : fine) {
            inOrder.merge(spread);
        }
        std::vector<std::size_t> order(fine.size());
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        RoundTripSpread shuffled;
        for (const std::size_t index : order) {
            shuffled.merge(fine[index]);
        }
        // Pairwise, as the levels in between are built.
        while (fine.size() > 1) {
            std::vector<RoundTripSpread> pairs((fine.size() + 1) / 2);
            for (std::size_t index = 0; index < fine.size(); ++index) {
                pairs[index / 2].merge(fine[index]);
            }
            fine = std::move(pairs);
        }
        EXPECT_TRUE(inOrder == coarse);
        EXPECT_TRUE(shuffled == coarse);
        EXPECT_TRUE(fine.front() == coarse);
        EXPECT_FALSE(coarse.empty());
    }
}

// A level whose ring has wrapped, and one whose spreads outgrow their store before the ring is
// full, still give each bucket its own spread; the early loss of old buckets moves their time to
// a coarser level, as a full ring does.
TEST(RoundTripSpreadTest, SpreadsStayWithTheirBucketsAsLevelsFillAndGiveUpTheirOldest) {
    struct Case {
        const char* name;
        // Distinct round trips in each 0.1 s bucket: few keep the store small, many outgrow it.
        int distinctPerBucket;
        // Whether the finest level still holds a bucket 60,000 back (its ring holds 65,536).
        bool finestHoldsOlder;
    };
    for (const Case test : {Case{"ring wraps", 2, true}, Case{"store outgrows", 80, false}}) {
        SCOPED_TRACE(test.name);
        BucketHistory history;
        const int buckets = BucketHistory::BucketsPerLevel * 5 / 4;
        // Each bucket its own round trips, 7 % apart.
        const auto roundTrip = [&](int bucket, int k) { return (1.0 + bucket % 97) * std::pow(1.07, k); };
        for (int bucket = 0; bucket < buckets; ++bucket) {
            for (int k = 0; k < test.distinctPerBucket; ++k) {
                history.add(bucket * 0.1 + k * (0.1 / test.distinctPerBucket), roundTrip(bucket, k));
            }
        }
        EXPECT_LE(history.memoryBytes(), std::size_t{160} << 20);
        // The newest buckets of the finest level.
        for (const int bucket : {buckets - 1, buckets - 2, buckets - 1000}) {
            SCOPED_TRACE("bucket " + std::to_string(bucket));
            double width = 0;
            const RoundTripSpread spread =
                mergedSpread(history, bucket * 0.1 + 0.01, bucket * 0.1 + 0.02, 0.1, &width);
            ASSERT_DOUBLE_EQ(width, 0.1);
            RoundTripSpread expected;
            for (int k = 0; k < test.distinctPerBucket; ++k) {
                expected.add(roundTrip(bucket, k));
            }
            EXPECT_TRUE(spread == expected);
        }
        double olderWidth = 0;
        const double older = (buckets - 60'000) * 0.1 + 0.01;
        mergedSpread(history, older, older + 0.01, 0.1, &olderWidth);
        EXPECT_EQ(olderWidth == 0.1, test.finestHoldsOlder) << olderWidth;
        // The run's start is still held, at a coarser level, with all its replies.
        double width = 0;
        const RoundTripSpread start = mergedSpread(history, 0, 0.1, 0.1, &width);
        EXPECT_GT(width, 0.1);
        EXPECT_EQ(start.count(),
                  static_cast<std::uint64_t>(std::lround(width / 0.1)) * test.distinctPerBucket);
    }
}

} // namespace
