#include "engine/CPinger.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/LabPacket.h"
#include "tests/lab/fixture/RouterChain.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// The pinger against the lab host, on the datagram socket path and on the raw fallback, which the
// namespace's ping_group_range forces, over IPv4 and IPv6 alike. Codes are exact; round-trip times may come
// out a little above the planned delay on a busy machine, never below it.

// Test frameworks print a parameter of this type by its name.
void PrintTo(IpAddress::Family family, std::ostream* out) {
    *out << (family == IpAddress::Family::V6 ? "IPv6" : family == IpAddress::Family::V4 ? "IPv4" : "None");
}

namespace {

using namespace std::chrono_literals;
using LabNetwork::SocketPath;
using Family = IpAddress::Family;

constexpr auto ResultLimit = 10s;
// Microseconds a receive stamp may be off once moved onto the run clock.
constexpr std::int64_t ReceiveClockError = 20;
// A send time is rounded to the nearest millisecond of the run's clock.
constexpr auto SendTimeRounding = 500us;

SocketAccess accessOf(SocketPath path) {
    return path == SocketPath::Datagram ? SocketAccess::Datagram : SocketAccess::Raw;
}

template <class Parameter> class EngineLabBase : public ::testing::TestWithParam<Parameter> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(path());
        lab = std::make_unique<LabHost>();
    }

    virtual SocketPath path() const = 0;
    virtual Family family() const = 0;

    const char* host() const { return family() == Family::V6 ? LabAddresses::Host6 : LabAddresses::Host; }

    LabResponder& responder() { return lab->responder(); }

    // Runs until count results are in, then stops; the socket path must be the one the
    // namespace allows.
    std::vector<PingSession::Reported> runFor(PingSession& session, std::size_t count, const char* host,
                                              std::int32_t interval, std::int32_t timeout = 2000,
                                              std::int32_t payloadSize = 32) {
        session.start(host, interval, timeout, payloadSize);
        EXPECT_TRUE(session.waitForResults(count, ResultLimit))
            << "only " << session.results().size() << " results";
        session.pinger.Stop();
        EXPECT_EQ(session.pinger.socketAccess(), accessOf(path()));
        EXPECT_EQ(session.resolutionCount(), 1);
        auto results = session.results();
        results.resize(std::min(results.size(), count));
        return results;
    }

    // Results of the first requests of the run, in order. A planned delay d must come out as a
    // round-trip time of at least d. It can be no longer than the time from the send to the end of
    // the host's write of the answer, which is when the answer had reached the socket: on a busy
    // machine the host may read a request late or answer late, which lengthens both alike. The
    // send is placed by its send time after the start, which is before the run's time 0, so that
    // bound is never too tight. Negative codes exactly.
    void expectCodes(const PingSession& session, const std::vector<PingSession::Reported>& results,
                     const std::vector<std::int32_t>& expected) {
        const auto requests = responder().requests();
        ASSERT_EQ(results.size(), expected.size());
        for (std::size_t index = 0; index < expected.size(); ++index) {
            SCOPED_TRACE("request " + std::to_string(index + 1));
            if (expected[index] < 0) {
                EXPECT_EQ(results[index].code, expected[index]);
                continue;
            }
            EXPECT_GE(results[index].code, expected[index]);
            ASSERT_LT(index, requests.size());
            ASSERT_TRUE(requests[index].writtenAt);
            EXPECT_LE(results[index].rttMicroseconds,
                      microsecondsSinceSent(session, results[index], *requests[index].writtenAt));
            EXPECT_EQ(results[index].code,
                      roundToMilliseconds(std::chrono::microseconds(results[index].rttMicroseconds)));
        }
    }

    // From the send of a result's request, placed no later than it was, to the moment; a receive
    // stamp moved onto the run clock may be off by half a tight pair of clock reads. The send time
    // is the run time rounded to the nearest millisecond, so the send may have left up to half a
    // millisecond before it; when the run's time 0 follows the session's start closely, nothing
    // else makes up for that.
    static std::int64_t microsecondsSinceSent(const PingSession& session, const PingSession::Reported& result,
                                              PingSession::Clock::time_point moment) {
        const auto sentBy = session.startedAt + std::chrono::milliseconds(result.sendTime) - SendTimeRounding;
        return std::chrono::duration_cast<std::chrono::microseconds>(moment - sentBy).count() +
               ReceiveClockError;
    }

    // The results of a run whose probes go out with the options' TTL, behind a router: each
    // request reaches the lab host with that TTL (no router between decrements it), and the answer
    // is a reply or, for a probe that expired, the router's time exceeded, timed from its own
    // receive stamp as a reply is. The code stays what a plain echo's is. Each run of a test gives
    // a TTL of its own, which tells its requests from the others'.
    void expectProbesWithTtl(const IcmpTransportOptions& transport, ProbeOptions probe, bool expire) {
        SCOPED_TRACE("ttl " + std::to_string(probe.ttl));
        PingSession session(transport, probe);
        constexpr std::size_t Count = 3;
        session.start(host(), 50, 1000, 32);
        ASSERT_TRUE(session.waitForResults(Count, ResultLimit)) << "only " << session.results().size();
        session.pinger.Stop();
        EXPECT_EQ(session.pinger.socketAccess(), transportAccess(transport));
        const auto results = session.results();
        std::vector<ReceivedRequest> requests(Count);
        for (const ReceivedRequest& request : responder().requests()) {
            if (request.ttl == probe.ttl && request.runSequence >= 1 && request.runSequence <= Count) {
                requests[request.runSequence - 1] = request;
            }
        }
        const std::string router = family() == Family::V6 ? LabAddresses::Router6 : LabAddresses::Router;
        for (std::size_t index = 0; index < Count; ++index) {
            SCOPED_TRACE("request " + std::to_string(index + 1));
            ASSERT_EQ(requests[index].runSequence, index + 1) << "no request came with this TTL";
            ASSERT_TRUE(requests[index].writtenAt);
            const PingSession::Reported& result = results[index];
            EXPECT_GE(result.answerMicroseconds, 5000);
            EXPECT_LE(result.answerMicroseconds,
                      microsecondsSinceSent(session, result, *requests[index].writtenAt));
            if (expire) {
                EXPECT_EQ(result.code, ResultCode::Failed);
                EXPECT_EQ(result.answer, AnswerKind::TimeExceeded);
                EXPECT_EQ(result.reporterAddress.toString(), router);
                EXPECT_EQ(result.rttMicroseconds, -1);
            } else {
                EXPECT_GE(result.code, 5);
                EXPECT_EQ(result.answer, AnswerKind::Reply);
                EXPECT_EQ(result.answerMicroseconds, result.rttMicroseconds);
                EXPECT_TRUE(result.reporterAddress.isNone());
            }
        }
    }

    SocketAccess transportAccess(const IcmpTransportOptions& transport) const {
        return transport.socketKinds == IcmpTransportOptions::SocketKinds::HelperOnly ? SocketAccess::Helper
                                                                                      : accessOf(path());
    }

    std::unique_ptr<LabHost> lab;
};

// IPv4 runs keep the bare path name; IPv6 runs add "_V6".
std::string pathName(SocketPath path, Family family) {
    return std::string(LabNetwork::nameOf(path)) + (family == Family::V6 ? "_V6" : "");
}

const auto allPaths = ::testing::Values(SocketPath::Datagram, SocketPath::Raw);
const auto allFamilies = ::testing::Values(Family::V4, Family::V6);

class EngineLabTest : public EngineLabBase<std::tuple<SocketPath, Family>> {
protected:
    SocketPath path() const override { return std::get<0>(GetParam()); }
    Family family() const override { return std::get<1>(GetParam()); }
};

TEST_P(EngineLabTest, DelayedRepliesGiveTheirRoundTripTime) {
    responder().setPlan(ReplyPlan({ReplyKind::Echo, 20ms}));
    PingSession session;
    const auto results = runFor(session, 3, host(), 100);
    expectCodes(session, results, {20, 20, 20});
    const auto requests = responder().requests();
    ASSERT_GE(requests.size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(requests[index].runSequence, index + 1);
        EXPECT_EQ(requests[index].payloadSize, 32u);
        EXPECT_TRUE(requests[index].dataAsExpected);
    }
}

// The kernel's receive stamp, moved onto the run clock, gives the round trip to the microsecond.
// Each round trip lies within what the host saw of it, however late a busy machine makes the host
// or the engine: it covers the time the host held the request (the request left before the host
// read it and the reply came after the host began to write it, so a receive stamp skewed early
// would show), and it fits between the send and the end of the host's write (a stamp skewed
// late, or taken when the engine got round to reading the reply, would show). Microseconds are
// real: they are not all whole milliseconds.
TEST_P(EngineLabTest, MicrosecondRoundTripCoversTheHostsHold) {
    responder().setPlan(ReplyPlan({ReplyKind::Echo, 20ms}));
    PingSession session;
    constexpr std::size_t count = 21;
    const auto results = runFor(session, count, host(), 50);
    expectCodes(session, results, std::vector<std::int32_t>(count, 20));
    const auto requests = responder().requests();
    ASSERT_EQ(results.size(), count);
    ASSERT_GE(requests.size(), count);
    std::size_t wholeMilliseconds = 0;
    for (std::size_t index = 0; index < count; ++index) {
        SCOPED_TRACE("request " + std::to_string(index + 1));
        const auto& result = results[index];
        ASSERT_TRUE(requests[index].answeredAt);
        const auto held = std::chrono::duration_cast<std::chrono::microseconds>(*requests[index].answeredAt -
                                                                                requests[index].receivedAt);
        EXPECT_GE(held, 20ms);
        EXPECT_GE(result.rttMicroseconds, held.count() - ReceiveClockError);
        wholeMilliseconds += result.rttMicroseconds % 1000 == 0 ? 1 : 0;
    }
    EXPECT_LT(wholeMilliseconds, count) << "round trips in whole milliseconds only";
}

TEST_P(EngineLabTest, RepliesThatOvertakeAreReportedInSendOrder) {
    responder().setPlan(ReplyPlan()
                            .at(1, {ReplyKind::Echo, 300ms})
                            .at(2, {ReplyKind::Echo, 150ms})
                            .at(3, {ReplyKind::Echo, 0ms}));
    PingSession session;
    const auto results = runFor(session, 3, host(), 50);
    expectCodes(session, results, {300, 150, 0});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_LT(results[0].sendTime, results[1].sendTime);
    EXPECT_LT(results[1].sendTime, results[2].sendTime);
}

TEST_P(EngineLabTest, LargestPayloadTravelsBothWays) {
    // The lab host does not reassemble, and the TUN device's MTU (65535) counts the IPv6 header,
    // which an IPv4 total length includes but an IPv6 payload length does not: over IPv6 the
    // largest unfragmented echo is 65535 - 40 - 8 bytes. 65500 over IPv6 is a loopback case.
    const std::int32_t largest = family() == Family::V6 ? 65487 : 65500;
    PingSession session;
    const auto results = runFor(session, 2, host(), 100, 2000, largest);
    expectCodes(session, results, {0, 0});
    const auto requests = responder().requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].payloadSize, static_cast<std::size_t>(largest));
    EXPECT_TRUE(requests[0].dataAsExpected);
    EXPECT_EQ(responder().fragmentsSeen(), 0u);
}

TEST_P(EngineLabTest, TenMillisecondGridKeepsAHundredRequestsInFlight) {
    constexpr std::int32_t Interval = 10;
    constexpr std::size_t Count = 120;
    constexpr std::int32_t Hold = 3000;
    responder().setPlan(ReplyPlan({ReplyKind::Echo, std::chrono::milliseconds(Hold)}));
    PingSession session;
    const auto results = runFor(session, Count, host(), Interval, 2 * Hold);
    expectCodes(session, results, std::vector<std::int32_t>(Count, Hold));
    ASSERT_EQ(results.size(), Count);
    for (std::size_t index = 1; index < results.size(); ++index) {
        EXPECT_GT(results[index].sendTime, results[index - 1].sendTime) << index;
    }
    // Every send made before the first reply came back was at the host, unanswered, at the same
    // time. How many that is depends on how punctually the worker woke: a late wake restarts the
    // grid and loses slots, so a busy machine sends fewer than the grid's three hundred in the
    // host's hold; half a hundred still leaves each step 60 ms. A sender that waited on replies
    // would manage a handful.
    const std::int32_t firstReturn = results.front().sendTime + results.front().rttMicroseconds / 1000;
    const auto sentBeforeFirstReturn =
        std::size_t(std::count_if(results.begin(), results.end(), [&](const PingSession::Reported& result) {
            return result.sendTime < firstReturn - Interval;
        }));
    EXPECT_GE(sentBeforeFirstReturn, 50u);
    EXPECT_GE(responder().maximumOutstanding(), sentBeforeFirstReturn);
    // The grid starts at the run's time 0 and no send goes out before its grid time, so no second
    // holds more sends than the grid's hundred (one more where the first send's time rounds up).
    // A worker that falls behind restarts the grid later, which lengthens steps by however late it
    // woke; on a busy machine that can be most of them, so the span has no upper bound such a
    // machine keeps. The quickest step still shows the grid.
    EXPECT_GE(results.back().sendTime, std::int32_t(Count - 1) * Interval);
    std::size_t windowEnd = 0;
    for (std::size_t first = 0; first < results.size(); ++first) {
        while (windowEnd < results.size() && results[windowEnd].sendTime < results[first].sendTime + 1000) {
            ++windowEnd;
        }
        EXPECT_LE(windowEnd - first, 101u) << "sends in the second from send " << first + 1;
    }
    std::int32_t quickest = std::numeric_limits<std::int32_t>::max();
    for (std::size_t index = 1; index < results.size(); ++index) {
        quickest = std::min(quickest, results[index].sendTime - results[index - 1].sendTime);
    }
    EXPECT_LT(quickest, 15);
}

// The host holds each request for seconds: a Stop that waited for the replies would see most of
// them written, however long a busy machine took to send the hundred.
TEST_P(EngineLabTest, StopWithAHundredInFlightDropsThemWithoutWaitingAndReportsNone) {
    responder().setPlan(ReplyPlan({ReplyKind::Echo, 5000ms}));
    PingSession session;
    session.start(host(), 10, 8000, 32);
    ASSERT_TRUE(responder().waitForRequests(100, ResultLimit));
    session.pinger.Stop();
    // Stop returned before the host answered what was still out, and reported none of it.
    const std::size_t answered = responder().answersWritten();
    EXPECT_TRUE(session.results().empty());
    EXPECT_GE(responder().requests().size(), 100u);
    EXPECT_LT(answered + 50, responder().requests().size()) << "Stop waited for the replies";
    EXPECT_EQ(session.pinger.socketAccess(), accessOf(path()));
}

TEST_P(EngineLabTest, IcmpSequenceWrapsWithoutLosingAReply) {
    IcmpTransportOptions options;
    options.firstSequence = 0xFFFD;
    // The request on 0xFFFF is still out when the one on 0 is answered.
    responder().setPlan(ReplyPlan().at(3, {ReplyKind::Echo, 100ms}));
    PingSession session(options);
    const auto results = runFor(session, 6, host(), 20);
    expectCodes(session, results, {0, 0, 100, 0, 0, 0});
    const auto requests = responder().requests();
    ASSERT_GE(requests.size(), 6u);
    const std::uint16_t sequences[] = {0xFFFD, 0xFFFE, 0xFFFF, 0, 1, 2};
    for (std::size_t index = 0; index < 6; ++index) {
        EXPECT_EQ(requests[index].sequence, sequences[index]) << index;
    }
}

// A send never goes out before its grid time, and at most an interval late (later still, the grid
// restarts from it, so it only grows). The 100 ms grid of the run's start holds exactly; the 20 ms
// grid after the change starts wherever the change pulled the next send in, so it is measured
// over steps between sends that all came after the change.
TEST_P(EngineLabTest, IntervalChangedDuringTheRunMovesTheGrid) {
    constexpr std::int32_t NewInterval = 20;
    constexpr std::size_t StepsOnTheNewGrid = 10;
    PingSession session;
    session.start(host(), 100, 2000, 32);
    ASSERT_TRUE(session.waitForResults(3, ResultLimit));
    session.pinger.SetSettings(NewInterval, 2000, 32);
    // The run's clock starts after the session's, so a send timed after this came after the
    // change. The first such send may still have been paced by the old interval; the grid is
    // measured from the one after it.
    const std::int32_t changedBy = static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(PingSession::Clock::now() - session.startedAt)
            .count() +
        1);
    std::size_t first = 0;
    ASSERT_TRUE(session.waitUntil(
        [&](const std::vector<PingSession::Reported>& results) {
            const auto afterChange = std::find_if(results.begin(), results.end(), [&](const auto& result) {
                return result.sendTime > changedBy;
            });
            first = static_cast<std::size_t>(afterChange - results.begin()) + 1;
            return results.size() > first + StepsOnTheNewGrid;
        },
        ResultLimit));
    session.pinger.Stop();
    const auto results = session.results();

    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_GE(results[index].sendTime, 100 * static_cast<std::int32_t>(index)) << index;
    }
    EXPECT_LT(results[2].sendTime, 300) << "the first grid was not 100 ms";

    const std::int32_t span = results[first + StepsOnTheNewGrid].sendTime - results[first].sendTime;
    constexpr std::int32_t gridSpan = NewInterval * static_cast<std::int32_t>(StepsOnTheNewGrid);
    // The first send of the span may be up to an interval late, plus the moment it took to prepare it.
    EXPECT_GT(span, gridSpan - NewInterval - 5) << "sends after the change came before their grid time";
    // A worker that falls behind restarts the grid later, which lengthens steps by however late it
    // woke; on a busy machine that can be most of them. The quickest step still shows the grid.
    std::int32_t quickest = std::numeric_limits<std::int32_t>::max();
    for (std::size_t index = first + 1; index <= first + StepsOnTheNewGrid; ++index) {
        quickest = std::min(quickest, results[index].sendTime - results[index - 1].sendTime);
    }
    EXPECT_LT(quickest, NewInterval + NewInterval / 2) << "the change did not shorten the grid";
}

// With a reply hold the worker sleeps from send to send at a short interval and reads what came
// when it wakes. The round trips stay the receive stamps' (expectCodes bounds each by the host's
// write of its answer, which a stamp taken at the read would overshoot by up to an interval),
// the results stay in send order, and an ICMP error still finishes its request with its cause
// and router, also on a datagram socket, where the error waits in the error queue.
TEST_P(EngineLabTest, HeldRepliesKeepTheirStampsOrderAndCauses) {
    responder().setPlan(ReplyPlan({ReplyKind::Echo, 0ms})
                            .at(2, {ReplyKind::Echo, 45ms})
                            .at(3, {ReplyKind::Unreachable, 5ms})
                            .at(4, {ReplyKind::Drop, 0ms})
                            .at(5, {ReplyKind::TimeExceeded, 0ms})
                            .at(6, {ReplyKind::Duplicate, 0ms})
                            .at(8, {ReplyKind::BadChecksum, 0ms}));
    IcmpTransportOptions options;
    options.replyHold = 100ms;
    PingSession session(options);
    const auto results = runFor(session, 12, host(), 10, 1000);
    expectCodes(session, results,
                {0, 45, ResultCode::Failed, ResultCode::TimedOut, ResultCode::Failed, 0, 0,
                 ResultCode::TimedOut, 0, 0, 0, 0});
    ASSERT_EQ(results.size(), 12u);
    const std::string router = family() == Family::V6 ? LabAddresses::Router6 : LabAddresses::Router;
    EXPECT_EQ(results[2].cause, FailureCause::HostUnreachable);
    EXPECT_EQ(results[2].reporterAddress.toString(), router);
    EXPECT_EQ(results[4].answer, AnswerKind::TimeExceeded);
    EXPECT_EQ(results[4].reporterAddress.toString(), router);
    for (std::size_t index = 1; index < results.size(); ++index) {
        EXPECT_GT(results[index].sendTime, results[index - 1].sendTime) << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EngineLabTest, ::testing::Combine(allPaths, allFamilies),
                         [](const auto& info) {
                             return pathName(std::get<0>(info.param), std::get<1>(info.param));
                         });

// One request with a long interval, so nothing else is in flight while it waits.
struct TimeoutCase {
    const char* name;
    std::int32_t timeout;
    PlannedReply reply;
    std::int32_t expectedCode;
    // When the result may come after the send. The send is placed by its send time after the
    // start, which is before the run's time 0, so the measured wait is never shorter than the
    // true one: the lower bounds hold on a busy machine and only the upper ones need room. They
    // give a second, which a late wake-up does not take; a time-out noticed only when the worker
    // wakes for the next send (5 s) comes far later.
    std::chrono::milliseconds earliest;
    std::chrono::milliseconds latest;
};

void PrintTo(const TimeoutCase& row, std::ostream* out) {
    *out << row.name;
}

class EngineTimeoutTest : public EngineLabBase<std::tuple<SocketPath, Family, TimeoutCase>> {
protected:
    SocketPath path() const override { return std::get<0>(GetParam()); }
    Family family() const override { return std::get<1>(GetParam()); }
};

TEST_P(EngineTimeoutTest, ReportedAsTimedOutOnlyPastTheTimeout) {
    const TimeoutCase& row = std::get<2>(GetParam());
    responder().setPlan(ReplyPlan(row.reply));
    PingSession session;
    const auto results = runFor(session, 1, host(), 5000, row.timeout);
    expectCodes(session, results, {row.expectedCode});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(responder().requests().size(), 1u);
    const auto after =
        results[0].arrivedAt - (session.startedAt + std::chrono::milliseconds(results[0].sendTime));
    EXPECT_GE(after, row.earliest);
    EXPECT_LE(after, row.latest);
}

const TimeoutCase timeoutCases[] = {
    {"ReplyBeyondTimeout", 1500, {ReplyKind::Echo, 1600ms}, -1, 1499ms, 2500ms},
    {"ReplyAfterSettingWithinFloor", 1000, {ReplyKind::Echo, 1100ms}, -1, 1099ms, 2100ms},
    {"ReplyBeforeSetting", 1000, {ReplyKind::Echo, 900ms}, 900, 899ms, 1900ms},
    {"DroppedUnderTheFloor", 1000, {ReplyKind::Drop, 0ms}, -1, 1199ms, 2200ms},
    {"DroppedAboveTheFloor", 1500, {ReplyKind::Drop, 0ms}, -1, 1499ms, 2500ms},
};

std::string timeoutName(const ::testing::TestParamInfo<std::tuple<SocketPath, Family, TimeoutCase>>& info) {
    return pathName(std::get<0>(info.param), std::get<1>(info.param)) + "_" + std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Paths, EngineTimeoutTest,
                         ::testing::Combine(allPaths, allFamilies, ::testing::ValuesIn(timeoutCases)),
                         timeoutName);

// Three requests 100 ms apart; the second one's answer is the case, sent 150 ms after it, while
// the third (answered after 300 ms) is in flight, so a wrong match would show on either.
struct AnswerCase {
    const char* name;
    ReplyKind kind;
    std::int32_t expectedSecond;
};

void PrintTo(const AnswerCase& row, std::ostream* out) {
    *out << row.name;
}

class EngineAnswerTest : public EngineLabBase<std::tuple<SocketPath, Family, AnswerCase>> {
protected:
    SocketPath path() const override { return std::get<0>(GetParam()); }
    Family family() const override { return std::get<1>(GetParam()); }
};

TEST_P(EngineAnswerTest, OnlyTheTrueReplyFinishesItsRequest) {
    const AnswerCase& row = std::get<2>(GetParam());
    responder().setPlan(
        ReplyPlan().at(1, {ReplyKind::Echo, 0ms}).at(2, {row.kind, 150ms}).at(3, {ReplyKind::Echo, 300ms}));
    PingSession session;
    const auto results = runFor(session, 3, host(), 100, 1000);
    expectCodes(session, results, {0, row.expectedSecond, 300});
    ASSERT_EQ(results.size(), 3u);
    if (row.expectedSecond == ResultCode::Failed) {
        // An ICMP error finishes the request when it comes, not at the time-out.
        const auto requests = responder().requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_LT(results[1].arrivedAt - requests[1].receivedAt, 600ms);
    }
}

// Probes that go out with a TTL of their own, to a host behind three routers: up to three they
// expire on the way, and the router's time exceeded is their answer; from four on the host
// replies. A plain run's probes carry the TTL every echo has always carried.
TEST_P(EngineLabTest, ProbesCarryTheirTtlAndThoseThatExpireAreAnsweredByTheRouter) {
    responder().setPlan(ReplyPlan({ReplyKind::Echo, 5ms}).behindRouters(3));
    const struct {
        ProbeOptions probe;
        bool expires;
    } rows[] = {{ProbeOptions{1}, true},
                {ProbeOptions{3}, true},
                {ProbeOptions{4}, false},
                {ProbeOptions{}, false},
                {ProbeOptions{255}, false}};
    for (const auto& row : rows) {
        ASSERT_NO_FATAL_FAILURE(expectProbesWithTtl({}, row.probe, row.expires));
    }
    EXPECT_EQ(ProbeOptions{}.ttl, 64);
}

// Two real Linux routers on the way to a host in a namespace of its own: a probe whose TTL runs out
// at a router is answered by that router's time exceeded, with the router's address and a round
// trip from the receive stamp; one that gets through, by the host. Each router answers three
// probes here, within the burst of six errors its rate limit allows us.
TEST_P(EngineLabTest, ProbesExpireAtTheRealRouterTheirTtlReaches) {
    const RouterChain chain(2);
    const bool v6 = family() == Family::V6;
    const std::string target = v6 ? chain.host6() : chain.host();
    const struct {
        std::uint8_t ttl;
        std::string answeredBy; // empty: the host
    } rows[] = {{1, v6 ? chain.router6(1) : chain.router(1)},
                {2, v6 ? chain.router6(2) : chain.router(2)},
                {3, ""},
                {ProbeOptions::DefaultTtl, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE("ttl " + std::to_string(row.ttl));
        PingSession session({}, ProbeOptions{row.ttl});
        session.start(target.c_str(), 50, 1000, 32);
        ASSERT_TRUE(session.waitForResults(3, ResultLimit)) << "only " << session.results().size();
        session.pinger.Stop();
        EXPECT_EQ(session.pinger.socketAccess(), accessOf(path()));
        const auto results = session.results();
        for (std::size_t index = 0; index < 3; ++index) {
            SCOPED_TRACE("request " + std::to_string(index + 1));
            const PingSession::Reported& result = results[index];
            EXPECT_GE(result.answerMicroseconds, 0);
            EXPECT_LT(result.answerMicroseconds, 1'000'000);
            if (row.answeredBy.empty()) {
                EXPECT_GE(result.code, 0);
                EXPECT_EQ(result.answer, AnswerKind::Reply);
                EXPECT_EQ(result.answerMicroseconds, result.rttMicroseconds);
            } else {
                EXPECT_EQ(result.code, ResultCode::Failed);
                EXPECT_EQ(result.answer, AnswerKind::TimeExceeded);
                EXPECT_EQ(result.reporterAddress.toString(), row.answeredBy);
            }
        }
    }
}

// A 1400-byte link between two real routers: an echo the size of a 1500-byte packet goes
// through in fragments, and with fragmentation forbidden comes back as the first router's packet
// too big naming the MTU, every time (the kernel's cached MTU for the path does not turn it into
// a local refusal); a small one still gets through. IPv6 routers never fragment: there the
// first request learns the MTU for us and the second for the host's reply, so up to two are lost
// before the fragments get through. The probes stay within the router's burst of errors.
TEST_P(EngineLabTest, ABigEchoThatMayNotBeFragmentedIsTooBigForTheNarrowLink) {
    const RouterChain chain(2);
    chain.run(1, "ip link set chain1a mtu 1400");
    chain.run(2, "ip link set chain1b mtu 1400");
    const bool v6 = family() == Family::V6;
    const std::string target = v6 ? chain.host6() : chain.host();
    // The payload of a 1500-byte packet: less the IP and ICMP headers.
    const std::int32_t full = v6 ? 1500 - 40 - 8 : 1500 - 20 - 8;
    using Fragmentation = ProbeOptions::Fragmentation;
    const struct {
        const char* name;
        Fragmentation fragmentation;
        std::int32_t payload;
        bool tooBig;
    } rows[] = {{"fragmented", Fragmentation::Allowed, full, false},
                {"forbidden", Fragmentation::Forbidden, full, true},
                {"small and forbidden", Fragmentation::Forbidden, 1000, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProbeOptions options;
        options.fragmentation = row.fragmentation;
        PingSession session({}, options);
        const std::size_t learning = v6 && row.fragmentation == Fragmentation::Allowed ? 2 : 0;
        session.start(target.c_str(), 50, 1000, row.payload);
        ASSERT_TRUE(session.waitForResults(learning + 3, ResultLimit)) << "only " << session.results().size();
        session.pinger.Stop();
        const auto results = session.results();
        for (std::size_t index = learning; index < learning + 3; ++index) {
            SCOPED_TRACE("request " + std::to_string(index + 1));
            const PingSession::Reported& result = results[index];
            if (row.tooBig) {
                EXPECT_EQ(result.code, ResultCode::Failed);
                EXPECT_EQ(result.answer, AnswerKind::PacketTooBig);
                EXPECT_EQ(result.cause, FailureCause::PacketTooBig);
                EXPECT_EQ(result.mtu, 1400u);
                EXPECT_EQ(result.reporterAddress.toString(), v6 ? chain.router6(1) : chain.router(1));
            } else {
                EXPECT_GE(result.code, 0);
                EXPECT_EQ(result.answer, AnswerKind::Reply);
            }
        }
    }
}

const AnswerCase answerCases[] = {
    {"BadChecksum", ReplyKind::BadChecksum, ResultCode::TimedOut},
    {"DataOfTheNextRequest", ReplyKind::WrongData, ResultCode::TimedOut},
    {"WrongIdentifier", ReplyKind::WrongIdentifier, ResultCode::TimedOut},
    {"ForeignSource", ReplyKind::ForeignSource, ResultCode::TimedOut},
    {"Duplicate", ReplyKind::Duplicate, 150},
    {"HostUnreachable", ReplyKind::Unreachable, ResultCode::Failed},
    {"HostUnreachableQuotingEightBytes", ReplyKind::UnreachableShort, ResultCode::Failed},
    {"TimeExceeded", ReplyKind::TimeExceeded, ResultCode::Failed},
};

std::string answerName(const ::testing::TestParamInfo<std::tuple<SocketPath, Family, AnswerCase>>& info) {
    return pathName(std::get<0>(info.param), std::get<1>(info.param)) + "_" + std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Paths, EngineAnswerTest,
                         ::testing::Combine(allPaths, allFamilies, ::testing::ValuesIn(answerCases)),
                         answerName);

// A router's packet too big has no IPv4 twin that both socket kinds report alike (a datagram
// socket that lets fragments go hears nothing of "fragmentation needed").
const AnswerCase answerCasesV6Only[] = {
    {"PacketTooBig", ReplyKind::PacketTooBig, ResultCode::Failed},
};

INSTANTIATE_TEST_SUITE_P(PathsV6Only, EngineAnswerTest,
                         ::testing::Combine(allPaths, ::testing::Values(Family::V6),
                                            ::testing::ValuesIn(answerCasesV6Only)),
                         answerName);

// Sends the kernel refuses: every request fails at once and the grid goes on.
struct RouteCase {
    const char* name;
    const char* host;
    const char* host6;
};

void PrintTo(const RouteCase& row, std::ostream* out) {
    *out << row.name;
}

class EngineRouteTest : public EngineLabBase<std::tuple<SocketPath, Family, RouteCase>> {
protected:
    SocketPath path() const override { return std::get<0>(GetParam()); }
    Family family() const override { return std::get<1>(GetParam()); }
};

TEST_P(EngineRouteTest, EveryRequestFailsAtOnceAndTheRunGoesOn) {
    PingSession session;
    const RouteCase& row = std::get<2>(GetParam());
    const auto results = runFor(session, 4, family() == Family::V6 ? row.host6 : row.host, 50);
    ASSERT_EQ(results.size(), 4u);
    for (std::size_t index = 0; index < results.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(results[index].code, ResultCode::Failed);
        if (index > 0) {
            EXPECT_GT(results[index].sendTime, results[index - 1].sendTime);
        }
        // The start is before the run's time 0, so this overstates the delay, never understates.
        // A failure kept waiting for the time-out (2 s) would take four times this bound.
        const auto sentAt = session.startedAt + std::chrono::milliseconds(results[index].sendTime);
        EXPECT_LT(results[index].arrivedAt - sentAt, 500ms);
    }
    // The grid goes on: a send held back by the failure before it, until that failure's time-out,
    // would come seconds late.
    EXPECT_LT(results.back().sendTime, 1000);
    EXPECT_TRUE(responder().requests().empty());
}

const RouteCase routeCases[] = {
    {"Unreachable", LabAddresses::UnreachableHost, LabAddresses::UnreachableHost6},
    {"Prohibit", LabAddresses::ProhibitHost, LabAddresses::ProhibitHost6},
    {"Blackhole", LabAddresses::BlackholeHost, LabAddresses::BlackholeHost6},
    {"NoRoute", LabAddresses::UnroutedHost, LabAddresses::UnroutedHost6},
};

std::string routeName(const ::testing::TestParamInfo<std::tuple<SocketPath, Family, RouteCase>>& info) {
    return pathName(std::get<0>(info.param), std::get<1>(info.param)) + "_" + std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Paths, EngineRouteTest,
                         ::testing::Combine(allPaths, allFamilies, ::testing::ValuesIn(routeCases)),
                         routeName);

} // namespace
