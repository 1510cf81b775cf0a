#include "measure/ResultHandOff.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::vector<PingResult> Copy(std::span<const PingResult> batch) {
    return {batch.begin(), batch.end()};
}

// The hand-off is 160 KB; keep it off the test's stack.
std::unique_ptr<ResultHandOff> MakeHandOff() {
    return std::make_unique<ResultHandOff>();
}

TEST(ResultHandOff, OneMoreThanCapacityBetweenSwapsKeepsTheFirstInOrderAndDropsTheLast) {
    auto handOff = MakeHandOff();
    for (int index = 0; index <= ResultHandOff::Capacity; ++index) {
        handOff->OnPingResult(index * 10, index % 7, index);
    }
    const auto batch = Copy(handOff->SwapResultBuffers());
    ASSERT_EQ(batch.size(), static_cast<std::size_t>(ResultHandOff::Capacity));
    for (int index = 0; index < ResultHandOff::Capacity; ++index) {
        ASSERT_EQ(batch[index].sendTime, index * 10) << "entry " << index;
        ASSERT_EQ(batch[index].code, index % 7) << "entry " << index;
        ASSERT_EQ(batch[index].rttMicroseconds, index) << "entry " << index;
    }
    EXPECT_TRUE(handOff->SwapResultBuffers().empty()) << "the dropped result must not turn up later";
}

// Laid out for a hop's fewer results: what it held is gone, and a batch keeps the first of
// them in order and drops the rest, as at a host's capacity.
TEST(ResultHandOff, LaidOutForFewerItHoldsThatManyBetweenSwaps) {
    auto handOff = MakeHandOff();
    handOff->OnPingResult(5, 1, 1000);
    handOff->setCapacity(1000);
    ASSERT_EQ(handOff->capacity(), 1000);
    EXPECT_TRUE(handOff->SwapResultBuffers().empty()) << "a result from before the new layout turned up";
    for (int index = 0; index <= 1000; ++index) {
        handOff->OnPingResult(index * 1000, index % 7, index);
    }
    const auto batch = Copy(handOff->SwapResultBuffers());
    ASSERT_EQ(batch.size(), 1000U);
    for (int index = 0; index < 1000; ++index) {
        ASSERT_EQ(batch[index].sendTime, index * 1000) << "entry " << index;
    }
    EXPECT_TRUE(handOff->SwapResultBuffers().empty()) << "the dropped result must not turn up later";
}

TEST(ResultHandOff, EmptySwapStillExchangesTheBuffers) {
    auto handOff = MakeHandOff();
    handOff->OnPingResult(0, -3, -1);
    const auto first = handOff->SwapResultBuffers();
    ASSERT_EQ(first.size(), 1U);
    const PingResult* bufferOfFirst = first.data();

    EXPECT_TRUE(handOff->SwapResultBuffers().empty());
    handOff->OnPingResult(100, 5, 4600);
    const auto third = handOff->SwapResultBuffers();
    ASSERT_EQ(third.size(), 1U);
    EXPECT_EQ(third[0].sendTime, 100);
    EXPECT_EQ(third[0].code, 5);
    EXPECT_EQ(third[0].rttMicroseconds, 4600);
    // Two switches since the first batch: had the empty swap not switched, this would be the other buffer.
    EXPECT_EQ(third.data(), bufferOfFirst);
}

TEST(ResultHandOff, ResultWhileConsumingGoesToTheOtherBufferAndWaitsForTheNextSwap) {
    auto handOff = MakeHandOff();
    handOff->OnPingResult(0, 1, 1000);
    handOff->OnPingResult(100, 2, 2000);
    const auto batch = handOff->SwapResultBuffers();
    handOff->OnPingResult(200, 3, 3000);

    ASSERT_EQ(batch.size(), 2U);
    EXPECT_EQ(batch[0].code, 1);
    EXPECT_EQ(batch[1].code, 2) << "the batch being read must not be written";
    const auto next = Copy(handOff->SwapResultBuffers());
    ASSERT_EQ(next.size(), 1U);
    EXPECT_EQ(next[0].sendTime, 200);
}

TEST(ResultHandOff, DiscardDropsWhatWasLeftAndKeepsLaterResults) {
    auto handOff = MakeHandOff();
    handOff->OnPingResult(0, -3, -1);
    handOff->OnPingResult(100, 7, 7000);
    handOff->DiscardResults();
    EXPECT_TRUE(handOff->SwapResultBuffers().empty());

    handOff->OnPingResult(0, -3, -1);
    const auto batch = Copy(handOff->SwapResultBuffers());
    ASSERT_EQ(batch.size(), 1U);
    EXPECT_EQ(batch[0].code, -3);
}

// A producer thread against a consumer that swaps as fast as it can. The producer stays less than
// half a buffer ahead of what the consumer has read, so nothing is dropped: the batches together
// must be every result exactly once, in order.
TEST(ResultHandOff, ConcurrentProducerAndConsumerSeeEveryResultOnceInOrder) {
    auto handOff = MakeHandOff();
    constexpr int total = 200000;
    constexpr int maximumLead = ResultHandOff::Capacity / 2;
    std::atomic<int> consumed = 0;
    std::thread producer([&] {
        for (int index = 0; index < total; ++index) {
            while (index - consumed.load() >= maximumLead) {
                std::this_thread::yield();
            }
            handOff->OnPingResult(index, 0, 0);
        }
    });
    int expected = 0;
    bool inOrder = true;
    while (inOrder && expected < total) {
        for (const PingResult& result : handOff->SwapResultBuffers()) {
            if (result.sendTime != expected) {
                inOrder = false;
                break;
            }
            ++expected;
        }
        consumed = expected;
    }
    // A failed check must not leave the producer waiting: the thread is joined in every case.
    consumed = total;
    producer.join();
    ASSERT_TRUE(inOrder) << "result " << expected << " missing or out of order";
    EXPECT_TRUE(handOff->SwapResultBuffers().empty());
}

} // namespace
