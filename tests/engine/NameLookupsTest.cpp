// The lookups' bookkeeping with a lookup the test holds up and lets go, name by name. Every wait
// is bounded: a lookup that never ends fails the test with what it waited for.
#include "engine/NameLookups.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto Limit = 10s;

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

// Each lookup blocks until the test releases its name; records which names were looked up. The
// lookups share its state, so a lookup still held when a test fails touches nothing that is gone,
// and every name still held is released at the end.
class HeldLookup {
public:
    ~HeldLookup() {
        const std::lock_guard guard(state_->lock);
        state_->releaseAll = true;
        state_->changed.notify_all();
    }

    NameLookups::Lookup lookup() {
        return [state = state_](const std::string& name, FamilyChoice) {
            std::unique_lock guard(state->lock);
            state->started.push_back(name);
            state->changed.notify_all();
            state->changed.wait(guard, [&] { return state->releaseAll || state->released.count(name) > 0; });
            return state->released.count(name) > 0 ? IpAddress::fromV4NetworkOrder(state->released[name])
                                                   : IpAddress{};
        };
    }
    void release(const std::string& name, std::uint32_t address) {
        const std::lock_guard guard(state_->lock);
        state_->released[name] = address;
        state_->changed.notify_all();
    }
    testing::AssertionResult waitForStarts(std::size_t count) {
        std::unique_lock guard(state_->lock);
        if (state_->changed.wait_for(guard, Limit, [&] { return state_->started.size() >= count; })) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure()
               << "waited 10 s for " << count << " lookups to start; started: " << joined(state_->started);
    }
    std::vector<std::string> started() {
        const std::lock_guard guard(state_->lock);
        return state_->started;
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> started;
        std::map<std::string, std::uint32_t> released;
        bool releaseAll = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A run's wait for its lookup, on a thread of its own from the start, as the pinger's worker
// waits. The thread keeps the waiter: one left blocked by a lookup that never ends touches nothing
// the test frees.
class BackgroundWait {
public:
    explicit BackgroundWait(std::unique_ptr<NameLookups::Waiter> waiter) : waiter_(std::move(waiter)) {
        std::thread([waiter = waiter_, promise = promise_] { promise->set_value(waiter->wait()); }).detach();
    }
    NameLookups::Waiter& waiter() { return *waiter_; }
    // Whether the wait returned within 10 s, with what it gave in `result`.
    testing::AssertionResult returned(const std::string& what, std::optional<IpAddress>& result) {
        if (returned_.wait_for(Limit) != std::future_status::ready) {
            return testing::AssertionFailure() << "waited 10 s for " << what;
        }
        result = returned_.get();
        return testing::AssertionSuccess();
    }

private:
    std::shared_ptr<NameLookups::Waiter> waiter_;
    std::shared_ptr<std::promise<std::optional<IpAddress>>> promise_ =
        std::make_shared<std::promise<std::optional<IpAddress>>>();
    std::future<std::optional<IpAddress>> returned_ = promise_->get_future();
};

TEST(NameLookups, ARunAskingForANameBeingLookedUpWaitsForThatLookup) {
    HeldLookup held;
    NameLookups lookups(held.lookup());
    BackgroundWait abandoned(lookups.find("hung.example"));
    ASSERT_TRUE(held.waitForStarts(1));
    abandoned.waiter().abandon();
    std::optional<IpAddress> nothing;
    ASSERT_TRUE(abandoned.returned("an abandoned wait, which returns at once", nothing));
    EXPECT_FALSE(nothing.has_value()) << "an abandoned wait returns nothing";
    BackgroundWait again(lookups.find("hung.example"));
    EXPECT_EQ(lookups.running(), 1);
    held.release("hung.example", 0x0100007f);
    std::optional<IpAddress> address;
    ASSERT_TRUE(again.returned("the lookup of hung.example", address));
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->toString(), "127.0.0.1");
    EXPECT_EQ(held.started(), std::vector<std::string>{"hung.example"});
}

TEST(NameLookups, AtMostTwoRunAndALookupEveryoneLeftBeforeItStartedIsNeverMade) {
    HeldLookup held;
    NameLookups lookups(held.lookup());
    auto first = lookups.find("one.example");
    auto second = lookups.find("two.example");
    ASSERT_TRUE(held.waitForStarts(2));
    auto left = lookups.find("left.example");
    BackgroundWait third(lookups.find("three.example"));
    EXPECT_EQ(lookups.running(), NameLookups::MaximumRunning);
    left->abandon();
    first->abandon();
    second->abandon();
    // Room again: the queued lookup nobody left starts, the one everyone left does not.
    held.release("one.example", 0x0100007f);
    ASSERT_TRUE(held.waitForStarts(3));
    held.release("three.example", 0x0200007f);
    std::optional<IpAddress> address;
    ASSERT_TRUE(third.returned("the lookup of three.example", address));
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->toString(), "127.0.0.2");
    held.release("two.example", 0x0300007f);
    // The last lookup ends on its own thread.
    const auto giveUpAt = std::chrono::steady_clock::now() + Limit;
    while (lookups.running() > 0 && std::chrono::steady_clock::now() < giveUpAt) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(lookups.running(), 0) << "waited 10 s for the lookup of two.example to end";
    std::vector<std::string> started = held.started();
    ASSERT_EQ(started.size(), 3U);
    // The first two start on threads of their own, in either order.
    std::sort(started.begin(), started.begin() + 2);
    EXPECT_EQ(started, (std::vector<std::string>{"one.example", "two.example", "three.example"}));
}

// A run stopped while its lookup waits in the queue abandons it and then lets its waiter go, as
// the pinger's Stop does: it leaves once. The next run for the name keeps the queued lookup, which
// starts when there is room and gives that run its address.
TEST(NameLookups, ARunStoppedWhileQueuedLeavesOnceAndTheNextRunForTheNameGetsItsAddress) {
    HeldLookup held;
    NameLookups lookups(held.lookup());
    auto first = lookups.find("one.example");
    auto second = lookups.find("two.example");
    ASSERT_TRUE(held.waitForStarts(2));
    auto stopped = lookups.find("queued.example");
    stopped->abandon();
    stopped.reset();
    BackgroundWait next(lookups.find("queued.example"));
    held.release("one.example", 0x0100007f);
    ASSERT_TRUE(held.waitForStarts(3));
    EXPECT_EQ(held.started().back(), "queued.example");
    held.release("queued.example", 0x0400007f);
    std::optional<IpAddress> address;
    ASSERT_TRUE(next.returned("the lookup of queued.example", address));
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->toString(), "127.0.0.4");
}

} // namespace
