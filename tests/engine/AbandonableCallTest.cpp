// A blocking call that its owner can walk away from: the owner is free at once, and the call's
// thread later finishes on state it shares with nobody who is gone.
#include "engine/AbandonableCall.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(AbandonableCall, WaitGivesTheResultOfACallThatReturns) {
    AbandonableCall<int> call([] { return 42; });
    EXPECT_EQ(call.Wait(), std::optional<int>(42));
    EXPECT_EQ(call.Wait(), std::optional<int>(42)) << "a second Wait gives it again";
    // A result already there is not read once the call is abandoned.
    call.Abandon();
    EXPECT_EQ(call.Wait(), std::nullopt);
}

// The call blocks until the test releases it, long after its owner abandoned and destroyed it.
// A call thread that wrote into its owner would write into freed memory here (the sanitizer
// builds see that); one that the owner joined would keep Wait or the destructor from returning.
TEST(AbandonableCall, AbandonFreesTheWaiterWhileTheCallStillBlocks) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto probe = std::make_shared<int>(0);
    {
        AbandonableCall<int> call([released, probe] {
            released.wait();
            return 7;
        });
        std::promise<std::optional<int>> waited;
        std::thread waiter([&] { waited.set_value(call.Wait()); });
        call.Abandon();
        std::future<std::optional<int>> outcome = waited.get_future();
        ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(outcome.get(), std::nullopt);
        waiter.join();
    }
    EXPECT_GT(probe.use_count(), 1) << "the call was still blocked when its owner went";
    release.set_value();
    // The call's thread drops its copy of the call, and with it the probe, when it ends.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (probe.use_count() > 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_EQ(probe.use_count(), 1) << "the abandoned call never finished";
}

} // namespace
