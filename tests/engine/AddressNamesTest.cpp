// The background names of addresses with a lookup the test holds up and lets go, address by
// address, and a clock the test sets. Every wait is bounded and says what it waited for.
#include "engine/AddressNames.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using State = AddressNames::State;

IpAddress router(std::uint8_t last) {
    return IpAddress::fromV4({198, 18, 1, last});
}

// Each lookup blocks until the test releases its address, then answers what the test said for
// it. Shared with the lookups, so one still held when a test fails touches nothing that is gone;
// everything still held is released at the end.
class HeldLookup {
public:
    ~HeldLookup() {
        const std::lock_guard guard(state_->lock);
        state_->releaseAll = true;
        state_->changed.notify_all();
    }

    AddressNames::Lookup lookup() {
        return [state = state_](const IpAddress& address) -> std::optional<std::string> {
            std::unique_lock guard(state->lock);
            ++state->calls[address.toString()];
            state->changed.notify_all();
            state->changed.wait(
                guard, [&] { return state->releaseAll || state->released.count(address.toString()); });
            const auto answer = state->answers.find(address.toString());
            return answer != state->answers.end() ? answer->second : std::nullopt;
        };
    }
    // Lets the lookup of address end with answer.
    void release(const IpAddress& address, std::optional<std::string> answer) {
        const std::lock_guard guard(state_->lock);
        state_->answers[address.toString()] = std::move(answer);
        state_->released[address.toString()] = true;
        state_->changed.notify_all();
    }
    int calls(const IpAddress& address) {
        const std::lock_guard guard(state_->lock);
        return state_->calls[address.toString()];
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::map<std::string, int> calls;
        std::map<std::string, bool> released;
        std::map<std::string, std::optional<std::string>> answers;
        bool releaseAll = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Asks until the name is no longer being looked up, at most 10 s.
AddressNames::Name settled(AddressNames& names, const IpAddress& address) {
    const auto giveUpAt = std::chrono::steady_clock::now() + 10s;
    AddressNames::Name name = names.name(address);
    while (name.state == State::Looking && std::chrono::steady_clock::now() < giveUpAt) {
        std::this_thread::sleep_for(1ms);
        name = names.name(address);
    }
    EXPECT_NE(name.state, State::Looking) << "the lookup of " << address.toString() << " ended within 10 s";
    return name;
}

// Threads still running after their lookups returned, at most 10 s for them to leave.
int settledRunning(const AddressNames& names, int expected) {
    const auto giveUpAt = std::chrono::steady_clock::now() + 10s;
    while (names.running() > expected && std::chrono::steady_clock::now() < giveUpAt) {
        std::this_thread::sleep_for(1ms);
    }
    return names.running();
}

// While the resolver holds every lookup, asking never waits, and no more than the limit run; the
// rest start as the first end. Each address is looked up once, whatever it came to.
TEST(AddressNames, AskingNeverWaitsAndAtMostTheLimitRunThenEachNameIsKept) {
    HeldLookup held;
    AddressNames names(held.lookup(), {2, 60s, 100});
    for (std::uint8_t last = 1; last <= 4; ++last) {
        EXPECT_EQ(names.name(router(last)).state, State::Looking);
    }
    EXPECT_EQ(names.running(), 2);
    held.release(router(1), "r1.lab");
    held.release(router(2), std::nullopt);
    EXPECT_EQ(settled(names, router(1)).text, "r1.lab");
    EXPECT_EQ(settled(names, router(2)).state, State::Unnamed);
    EXPECT_EQ(settledRunning(names, 0), 0);
    // Room again: the next asks start the other two.
    held.release(router(3), std::string());
    held.release(router(4), "r4.lab");
    EXPECT_EQ(settled(names, router(3)).state, State::Unnamed) << "an empty name is none";
    EXPECT_EQ(settled(names, router(4)).text, "r4.lab");
    for (std::uint8_t last = 1; last <= 4; ++last) {
        SCOPED_TRACE(router(last).toString());
        EXPECT_NE(names.name(router(last)).state, State::Looking);
        EXPECT_EQ(held.calls(router(last)), 1);
    }
    EXPECT_EQ(names.name(IpAddress{}).state, State::Unnamed) << "no address has no name";
}

// A lookup past its time leaves its address unnamed, and still holds its place: a resolver that
// never answers holds the limit's threads, never more. Its late answer names the address.
TEST(AddressNames, ALookupPastItsTimeIsUnnamedHoldsItsPlaceAndItsLateAnswerCounts) {
    HeldLookup held;
    AddressNames names(held.lookup(), {1, 5s, 100});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(names.name(router(1), start).state, State::Looking);
    EXPECT_EQ(names.name(router(1), start + 5s).state, State::Looking);
    EXPECT_EQ(names.name(router(1), start + 5s + 1ms).state, State::Unnamed);
    EXPECT_EQ(names.name(router(2), start + 6s).state, State::Looking);
    EXPECT_EQ(names.running(), 1);
    EXPECT_EQ(held.calls(router(2)), 0) << "a second lookup started beside one that outlived its time";
    held.release(router(1), "late.lab");
    EXPECT_EQ(settled(names, router(1)).text, "late.lab");
    EXPECT_EQ(settledRunning(names, 0), 0);
    EXPECT_EQ(names.name(router(2)).state, State::Looking);
    EXPECT_EQ(names.running(), 1);
}

// The names kept are bounded: past the bound the one asked for least recently goes, and is looked
// up again when asked for again; one asked for lately stays.
TEST(AddressNames, KeepsTheNamesAskedForLatelyUpToItsBound) {
    HeldLookup held;
    AddressNames names(held.lookup(), {4, 60s, 2});
    for (std::uint8_t last = 1; last <= 2; ++last) {
        held.release(router(last), "r" + std::to_string(last) + ".lab");
        EXPECT_EQ(settled(names, router(last)).state, State::Named);
    }
    EXPECT_EQ(names.name(router(1)).text, "r1.lab"); // now the latest
    held.release(router(3), "r3.lab");
    EXPECT_EQ(settled(names, router(3)).text, "r3.lab");
    EXPECT_EQ(names.name(router(1)).text, "r1.lab");
    EXPECT_EQ(held.calls(router(1)), 1);
    EXPECT_EQ(settled(names, router(2)).text, "r2.lab");
    EXPECT_EQ(held.calls(router(2)), 2) << "the least recently asked was kept past the bound";
}

} // namespace
