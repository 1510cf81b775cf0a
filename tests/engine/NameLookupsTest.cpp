// The lookups' bookkeeping with a lookup the test holds up and lets go, name by name.
#include "engine/NameLookups.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Each lookup blocks until the test releases its name; records which names were looked up.
class HeldLookup {
public:
    NameLookups::Lookup lookup() {
        return [this](const std::string& name) {
            std::unique_lock guard(lock_);
            started_.push_back(name);
            changed_.notify_all();
            changed_.wait(guard, [&] { return released_.count(name) > 0; });
            return IpAddress::FromV4NetworkOrder(released_[name]);
        };
    }
    void release(const std::string& name, std::uint32_t address) {
        const std::lock_guard guard(lock_);
        released_[name] = address;
        changed_.notify_all();
    }
    bool waitForStarts(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return started_.size() >= count; });
    }
    std::vector<std::string> started() {
        const std::lock_guard guard(lock_);
        return started_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::map<std::string, std::uint32_t> released_;
};

TEST(NameLookups, ARunAskingForANameBeingLookedUpWaitsForThatLookup) {
    HeldLookup held;
    {
        NameLookups lookups(held.lookup());
        auto abandoned = lookups.find("hung.example");
        ASSERT_TRUE(held.waitForStarts(1));
        abandoned->abandon();
        EXPECT_FALSE(abandoned->wait().has_value()) << "an abandoned wait returns nothing at once";
        auto again = lookups.find("hung.example");
        EXPECT_EQ(lookups.running(), 1);
        held.release("hung.example", 0x0100007f);
        const std::optional<IpAddress> address = again->wait();
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->ToString(), "127.0.0.1");
        EXPECT_EQ(held.started(), std::vector<std::string>{"hung.example"});
    }
}

TEST(NameLookups, AtMostTwoRunAndALookupEveryoneLeftBeforeItStartedIsNeverMade) {
    HeldLookup held;
    NameLookups lookups(held.lookup());
    auto first = lookups.find("one.example");
    auto second = lookups.find("two.example");
    ASSERT_TRUE(held.waitForStarts(2));
    auto left = lookups.find("left.example");
    auto third = lookups.find("three.example");
    EXPECT_EQ(lookups.running(), NameLookups::MaximumRunning);
    left->abandon();
    first->abandon();
    second->abandon();
    // Room again: the queued lookup nobody left starts, the one everyone left does not.
    held.release("one.example", 0x0100007f);
    ASSERT_TRUE(held.waitForStarts(3));
    held.release("three.example", 0x0200007f);
    const std::optional<IpAddress> address = third->wait();
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->ToString(), "127.0.0.2");
    held.release("two.example", 0x0300007f);
    // The last lookup ends on its own thread; the held lookup it runs must outlive it.
    const auto giveUpAt = std::chrono::steady_clock::now() + 10s;
    while (lookups.running() > 0 && std::chrono::steady_clock::now() < giveUpAt) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(lookups.running(), 0);
    std::vector<std::string> started = held.started();
    ASSERT_EQ(started.size(), 3U);
    // The first two start on threads of their own, in either order.
    std::sort(started.begin(), started.begin() + 2);
    EXPECT_EQ(started, (std::vector<std::string>{"one.example", "two.example", "three.example"}));
}

} // namespace
