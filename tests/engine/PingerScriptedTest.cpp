// The pinger's worker against a scripted transport on a fake clock: pacing, ordering, decoding
// and stopping, step by step and without sleeping.
#include "engine/CPinger.h"
#include "engine/IcmpEchoTransport.h"
#include "tests/engine/ScriptedTransport.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Found by argument-dependent lookup, so in PingResult's own (global) namespace.
static bool operator==(const PingResult& left, const PingResult& right) {
    return left.sendTime == right.sendTime && left.code == right.code;
}

[[maybe_unused]] static void PrintTo(const PingResult& result, std::ostream* out) {
    *out << "(" << result.sendTime << ", " << result.code << ")";
}

namespace {

using Milliseconds = ScriptedTransport::Milliseconds;

class Recorder {
public:
    // The sink that records what pinger reports, with its outcome as it stands at the resolution.
    PingResultSink sinkFor(const CPinger& pinger) {
        return [this, &pinger](const PingResult& result) {
            const std::lock_guard guard(lock_);
            if (result.code == ResultCode::ResolutionFinished) {
                accessAtResolution_ = pinger.socketAccess();
                addressAtResolution_ = pinger.resolvedAddress();
            }
            results_.push_back(result);
            arrived_.notify_all();
        };
    }
    std::vector<PingResult> results() {
        const std::lock_guard guard(lock_);
        return results_;
    }
    bool WaitForResults(std::size_t count) {
        std::unique_lock guard(lock_);
        return arrived_.wait_for(guard, std::chrono::seconds(10), [&] { return results_.size() >= count; });
    }
    SocketAccess accessAtResolution() {
        const std::lock_guard guard(lock_);
        return accessAtResolution_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<PingResult> results_;
    SocketAccess accessAtResolution_ = SocketAccess::Unknown;
    IpAddress addressAtResolution_;
};

// One scripted run: configure script, then RunUntilParked.
class ScriptedPinger {
public:
    explicit ScriptedPinger(ProbeOptions probeOptions = {})
        : pinger{[this] {
                     ++transportsMade;
                     return std::make_unique<ScriptedTransportHandle>(script);
                 },
                 clock, probeOptions} {}

    FakeClock clock;
    ScriptedTransport script{clock};
    Recorder recorder;
    int transportsMade = 0;
    CPinger pinger;

    // Runs until the worker parks at the script's horizon, then stops; returns every result.
    std::vector<PingResult> RunUntilParked(std::int32_t interval, std::int32_t timeout = 2000,
                                           std::int32_t payloadSize = 32,
                                           const std::string& host = "127.0.0.1") {
        pinger.SetSettings(interval, timeout, payloadSize);
        pinger.Start(host, recorder.sinkFor(pinger));
        EXPECT_TRUE(script.WaitUntilParked()) << "the worker never reached the horizon";
        pinger.Stop();
        EXPECT_TRUE(script.wokenByStop) << "Stop must wake the worker out of its wait";
        return recorder.results();
    }

    std::vector<Milliseconds> SendTimes() const {
        std::vector<Milliseconds> times;
        for (const auto& sent : script.sent) {
            times.push_back(sent.time);
        }
        return times;
    }
};

PlannedOutcome ReplyAfter(Milliseconds milliseconds) {
    return {PlannedOutcome::Kind::Reply, milliseconds};
}
PlannedOutcome NoReply() {
    return {PlannedOutcome::Kind::NoReply, 0};
}

constexpr PingResult Resolved{0, ResultCode::ResolutionFinished};

TEST(PingerScripted, SendsKeepTheGridWhateverTheRepliesAndResultsComeInSendOrder) {
    ScriptedPinger run;
    // Fast, slow (overtaken by the next one) and missing replies in turn.
    run.script.plan = [](int k) {
        switch (k % 3) {
        case 1:
            return ReplyAfter(5);
        case 2:
            return ReplyAfter(350);
        default:
            return NoReply();
        }
    };
    run.script.horizon = 1000;
    const auto results = run.RunUntilParked(100);

    EXPECT_EQ(run.SendTimes(),
              (std::vector<Milliseconds>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    // Request 3 (sent at 200) is still waiting for its time-out, so the fast reply to request 4
    // must not be reported before it.
    EXPECT_EQ(results, (std::vector<PingResult>{Resolved, {0, 5}, {100, 350}}));
    EXPECT_EQ(run.recorder.accessAtResolution(), SocketAccess::Datagram);
    EXPECT_EQ(run.pinger.resolvedAddress(), IpAddress::fromV4({127, 0, 0, 1}));
}

TEST(PingerScripted, StopDropsEveryRequestInFlightWithoutWaitingForItOrReportingIt) {
    ScriptedPinger run;
    run.script.plan = [](int) { return NoReply(); };
    run.script.horizon = 450;
    const auto results = run.RunUntilParked(100);

    ASSERT_EQ(run.script.sent.size(), 5U);
    EXPECT_EQ(results, std::vector<PingResult>{Resolved});
    EXPECT_EQ(run.script.finishedCount, 0);
    EXPECT_LE(run.script.now(), 450) << "Stop waited for a time-out";
}

TEST(PingerScripted, EachOutcomeBecomesItsCodeInItsTurn) {
    ScriptedPinger run;
    run.script.plan = [](int k) {
        switch (k) {
        case 1:
            return ReplyAfter(7);
        case 2:
            return PlannedOutcome{PlannedOutcome::Kind::SendFails, 0};
        case 3:
            return PlannedOutcome{PlannedOutcome::Kind::ErrorReply, 3};
        case 4:
            return NoReply();
        default:
            return ReplyAfter(0);
        }
    };
    run.script.horizon = 2350;
    const auto results = run.RunUntilParked(100);

    ASSERT_GE(results.size(), 6U);
    EXPECT_EQ(std::vector<PingResult>(results.begin(), results.begin() + 6),
              (std::vector<PingResult>{Resolved, {0, 7}, {100, -2}, {200, -2}, {300, -1}, {400, 0}}));
    // A reply in no time (on loopback, under half a millisecond) is a reply of 0 ms.
    EXPECT_EQ(results[5].rttMicroseconds, 0);
    EXPECT_EQ(results[5].answer, AnswerKind::Reply);
}

TEST(PingerScripted, LaterReplyArrivingFirstIsReportedSecond) {
    ScriptedPinger run;
    run.script.plan = [](int k) { return k == 1 ? ReplyAfter(250) : k == 2 ? ReplyAfter(50) : NoReply(); };
    run.script.horizon = 300;
    const auto results = run.RunUntilParked(100);
    EXPECT_EQ(results, (std::vector<PingResult>{Resolved, {0, 250}, {100, 50}}));
}

struct LateWakeUpCase {
    const char* name;
    Milliseconds wokenAt;
    std::vector<Milliseconds> sendTimes;
    friend void PrintTo(const LateWakeUpCase& row, std::ostream* out) { *out << row.name; }
};

class PingerLateWakeUp : public testing::TestWithParam<LateWakeUpCase> {};

// The wait for the send due at 100 gives control back late: less than an interval late keeps
// the grid, more restarts it from now and drops the missed slots.
TEST_P(PingerLateWakeUp, KeepsOrRestartsTheGrid) {
    ScriptedPinger run;
    run.script.lateWakeUps[100] = GetParam().wokenAt;
    run.script.horizon = GetParam().sendTimes.back();
    run.RunUntilParked(100);
    EXPECT_EQ(run.SendTimes(), GetParam().sendTimes);
}

INSTANTIATE_TEST_SUITE_P(Cases, PingerLateWakeUp,
                         testing::Values(LateWakeUpCase{"ThirtyLate", 130, {0, 130, 200, 300}},
                                         LateWakeUpCase{"TwoHundredFiftyLate", 350, {0, 350, 450, 550}},
                                         LateWakeUpCase{"OneIntervalLate", 200, {0, 200, 300, 400}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct IntervalChangeCase {
    const char* name;
    std::int32_t firstInterval;
    Milliseconds firstReplyAfter;
    std::int32_t changedTo; // at 500
    std::vector<Milliseconds> sendTimes;
    friend void PrintTo(const IntervalChangeCase& row, std::ostream* out) { *out << row.name; }
};

class PingerIntervalChanged : public testing::TestWithParam<IntervalChangeCase> {};

// The interval changes at 500. The change wakes the worker whatever it waits for, so a shorter
// interval counts from the change and never waits out the send the longer one had due; a longer
// one keeps the send already due.
TEST_P(PingerIntervalChanged, TakesEffectAtOnce) {
    ScriptedPinger run;
    const IntervalChangeCase& row = GetParam();
    run.script.plan = [&row](int k) { return ReplyAfter(k == 1 ? row.firstReplyAfter : 0); };
    run.script.actions.emplace(500, [&run, &row] { run.pinger.SetSettings(row.changedTo, 2000, 32); });
    run.script.horizon = row.sendTimes.back();
    run.RunUntilParked(row.firstInterval);
    EXPECT_EQ(run.SendTimes(), row.sendTimes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PingerIntervalChanged,
    testing::Values(IntervalChangeCase{"LoweredWithRequestInFlight", 5000, 1000, 10, {0, 510, 520, 530}},
                    IntervalChangeCase{"LoweredWithNothingInFlight", 5000, 0, 10, {0, 510, 520, 530}},
                    IntervalChangeCase{"LoweredToMoreThanTheTimeWaited", 5000, 0, 200, {0, 700, 900, 1100}},
                    IntervalChangeCase{"RaisedKeepsTheSendDue", 300, 0, 1000, {0, 300, 600, 1600}}),
    [](const auto& info) { return std::string(info.param.name); });

// The transport of the program takes a wake with the wait that it ends: the next wait waits again
// instead of returning at once, which would keep the worker spinning after a settings change.
struct GridCase {
    const char* name;
    int slot;
    int slots;
    // Where the fake clock stood at the run's time 0, before this pinger started at its 0.
    Milliseconds startedAfter;
    // The wait for the send due at the first of these gives control back at the second.
    std::pair<Milliseconds, Milliseconds> lateWakeUp;
    std::vector<Milliseconds> sendTimes; // on the run's clock
    friend void PrintTo(const GridCase& row, std::ostream* out) { *out << row.name; }
};

class PingerOnTheRunsGrid : public testing::TestWithParam<GridCase> {};

// A pinger that shares its run's grid sends in its slot of each interval, on the run's clock,
// from its first slot after its start; a late worker sends once and goes on at its next slot.
TEST_P(PingerOnTheRunsGrid, SendsInItsSlotOnTheRunsClock) {
    const GridCase& row = GetParam();
    ScriptedPinger run;
    run.script.plan = [](int) { return ReplyAfter(1); };
    if (row.lateWakeUp.first > 0) {
        run.script.lateWakeUps[row.lateWakeUp.first - row.startedAfter] =
            row.lateWakeUp.second - row.startedAfter;
    }
    run.script.horizon = row.sendTimes.back() - row.startedAfter + 5;
    const auto zeroUtc = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
    run.pinger.joinGrid(RunGrid{-std::chrono::milliseconds(row.startedAfter), zeroUtc, row.slot, row.slots});
    const auto results = run.RunUntilParked(30);

    std::vector<Milliseconds> sent;
    for (const PingResult& result : results) {
        if (result.code != ResultCode::ResolutionFinished) {
            sent.push_back(result.sendTime);
        }
    }
    EXPECT_EQ(sent, row.sendTimes);
    EXPECT_EQ(run.pinger.runTimeZeroUtc(), zeroUtc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PingerOnTheRunsGrid,
    testing::Values(GridCase{"FirstOfThree", 0, 3, 0, {}, {0, 30, 60, 90}},
                    GridCase{"SecondOfThree", 1, 3, 0, {}, {10, 40, 70, 100}},
                    GridCase{"ThirdStartedLate", 2, 3, 25, {}, {50, 80, 110}},
                    GridCase{"LateWakeUpKeepsTheSlot", 1, 3, 0, {40, 85}, {10, 85, 100, 130}},
                    GridCase{"AnIntervalLateDropsTheMissedSlot", 1, 3, 0, {40, 102}, {10, 102, 130, 160}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PingerWake, TakenByTheWaitItEnds) {
    IcmpEchoTransport transport{IcmpTransportOptions{}};
    const auto soon = [] {
        return std::chrono::steady_clock::now().time_since_epoch() + std::chrono::milliseconds(20);
    };
    transport.wake();
    EXPECT_EQ(transport.wait(soon(), WakeHandling::Listen), WaitOutcome::Woken);
    EXPECT_EQ(transport.wait(soon(), WakeHandling::Listen), WaitOutcome::DeadlineReached);
    transport.wake();
    transport.wake();
    EXPECT_EQ(transport.wait(soon(), WakeHandling::Listen), WaitOutcome::Woken) << "two wakes, one wait";
    EXPECT_EQ(transport.wait(soon(), WakeHandling::Listen), WaitOutcome::DeadlineReached);
}

TEST(PingerScripted, EchoDataCarriesTheSequenceNumberAndANewSizeAppliesFromTheNextSend) {
    ScriptedPinger run;
    run.script.actions.emplace(150, [&run] { run.pinger.SetSettings(100, 2000, 2); });
    run.script.actions.emplace(250, [&run] { run.pinger.SetSettings(100, 2000, 32); });
    run.script.horizon = 300;
    run.RunUntilParked(100);

    const auto bytes = [](std::initializer_list<int> values, std::size_t size) {
        std::vector<std::byte> data(size, std::byte{0});
        std::size_t index = 0;
        for (int value : values) {
            data[index++] = static_cast<std::byte>(value);
        }
        return data;
    };
    ASSERT_EQ(run.script.sent.size(), 4U);
    EXPECT_EQ(run.script.sent[0].payload, bytes({1, 0, 0, 0}, 32));
    EXPECT_EQ(run.script.sent[1].payload, bytes({2, 0, 0, 0}, 32));
    EXPECT_EQ(run.script.sent[2].payload, bytes({3, 0}, 2));
    EXPECT_EQ(run.script.sent[3].payload, bytes({4, 0, 0, 0}, 32));
}

TEST(PingerScripted, DeniedSocketIsKnownAtResolutionAndEveryRequestFails) {
    ScriptedPinger run;
    run.script.access = SocketAccess::Denied;
    run.script.horizon = 300;
    const auto results = run.RunUntilParked(100);

    EXPECT_EQ(run.recorder.accessAtResolution(), SocketAccess::Denied);
    EXPECT_EQ(results, (std::vector<PingResult>{Resolved, {0, -2}, {100, -2}, {200, -2}, {300, -2}}));
}

// The owner has moved on once Stop returns: not even the resolution is reported after it.
TEST(PingerScripted, StopBeforeTheResolutionIsReportedReportsNothingAndSendsNothing) {
    ScriptedPinger run;
    run.script.holdOpenUntilWoken = true;
    run.pinger.Start("127.0.0.1", run.recorder.sinkFor(run.pinger));
    ASSERT_TRUE(run.script.WaitUntilParked());
    run.pinger.Stop();
    EXPECT_TRUE(run.script.wokenByStop);
    EXPECT_TRUE(run.recorder.results().empty());
    EXPECT_TRUE(run.script.sent.empty());
}

TEST(PingerScripted, EmptyHostStartsNothing) {
    ScriptedPinger run;
    run.pinger.Start("", run.recorder.sinkFor(run.pinger));
    run.pinger.Stop();
    EXPECT_TRUE(run.recorder.results().empty());
    EXPECT_EQ(run.transportsMade, 0);
    EXPECT_TRUE(run.pinger.resolvedAddress().isNone());
}

// An IPv6 literal resolves without any network; the run opens an IPv6 socket and sends to it.
TEST(PingerScripted, Ipv6AddressIsPingedOverIpv6) {
    ScriptedPinger run;
    run.script.plan = [](int) { return ReplyAfter(3); };
    run.script.horizon = 300;
    const auto results = run.RunUntilParked(100, 2000, 32, "2001:DB8:0:0::2");

    EXPECT_EQ(results, (std::vector<PingResult>{Resolved, {0, 3}, {100, 3}, {200, 3}}));
    EXPECT_EQ(run.pinger.resolvedAddress().toString(), "2001:db8::2");
    EXPECT_EQ(run.script.openedFamily, IpAddress::Family::V6);
    ASSERT_FALSE(run.script.sent.empty());
    for (const auto& sent : run.script.sent) {
        EXPECT_EQ(sent.destination, run.pinger.resolvedAddress());
    }
}

// The pinger's probe options go with every request it sends; a plain run's are an echo's own.
TEST(PingerScripted, EveryRequestCarriesThePingersProbeOptions) {
    for (const std::uint8_t ttl : {std::uint8_t{1}, ProbeOptions::DefaultTtl, std::uint8_t{255}}) {
        ScriptedPinger run{ProbeOptions{ttl}};
        run.script.horizon = 300;
        run.RunUntilParked(100);
        ASSERT_EQ(run.script.sent.size(), 4U) << "ttl " << int{ttl};
        for (const auto& sent : run.script.sent) {
            EXPECT_EQ(sent.probeOptions.ttl, ttl);
        }
    }
    ScriptedPinger plain;
    plain.script.horizon = 100;
    plain.RunUntilParked(100);
    ASSERT_FALSE(plain.script.sent.empty());
    EXPECT_EQ(plain.script.sent.front().probeOptions.ttl, 64);
}

// A name whose address is unspecified (::, like 0.0.0.0) gives the one resolution result with
// no address, and the worker ends by itself.
TEST(PingerScripted, UnspecifiedAddressGivesOneResolutionResultAndNoRequest) {
    ScriptedPinger run;
    run.pinger.Start("::", run.recorder.sinkFor(run.pinger));
    ASSERT_TRUE(run.recorder.WaitForResults(1));
    run.pinger.Stop();
    EXPECT_EQ(run.recorder.results(), std::vector<PingResult>{Resolved});
    EXPECT_TRUE(run.script.sent.empty());
    EXPECT_TRUE(run.pinger.resolvedAddress().isNone());
    EXPECT_EQ(run.recorder.accessAtResolution(), SocketAccess::Unknown);
}

} // namespace

// A run left open for weeks: the run clock passes 2^31 ms after 24.8 days and goes on to 31 days.
// The worker is held up twice (as a suspended machine would hold it), so the run gets there in a
// handful of sends; each send time is the run clock's, past 32 bits and still rising.
TEST(PingerScripted, SendTimesKeepRisingPastTwoToTheThirtyFirstMilliseconds) {
    constexpr Milliseconds Wrap = Milliseconds{1} << 31;
    constexpr Milliseconds BeforeWrap = Wrap - 2500;
    constexpr Milliseconds ThirtyOneDays = Milliseconds{31} * 24 * 3600 * 1000;
    ScriptedPinger run;
    run.script.plan = [](int) { return ReplyAfter(7); };
    run.script.lateWakeUps[2000] = BeforeWrap;
    run.script.lateWakeUps[BeforeWrap + 4000] = ThirtyOneDays;
    run.script.horizon = ThirtyOneDays + 2500;
    const auto results = run.RunUntilParked(1000);

    const std::vector<Milliseconds> expectedSends{0,
                                                  1000,
                                                  BeforeWrap,
                                                  BeforeWrap + 1000,
                                                  BeforeWrap + 2000,
                                                  BeforeWrap + 3000,
                                                  ThirtyOneDays,
                                                  ThirtyOneDays + 1000,
                                                  ThirtyOneDays + 2000};
    EXPECT_EQ(run.SendTimes(), expectedSends);
    std::vector<PingResult> expected{Resolved};
    for (const Milliseconds send : expectedSends) {
        expected.push_back({send, 7, 7000});
    }
    EXPECT_EQ(results, expected);
}
