// The echo request's data, time-out and result code, and the run clock's rounding.
#include "engine/EchoRequest.h"

#include "engine/EchoPayload.h"
#include "engine/EchoTransport.h"
#include "engine/RunClock.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Builds the expected data: the given values first, then zeros up to size. There must be no more
// values than size, because the loop writes by index without checking; Bytes({2, 1}, 2) fills its
// buffer exactly.
std::vector<std::byte> Bytes(std::initializer_list<int> values, std::size_t size) {
    std::vector<std::byte> data(size, std::byte{0});
    std::size_t index = 0;
    for (int value : values) {
        data[index++] = static_cast<std::byte>(value);
    }
    return data;
}

// The rows sit on both sides of each half: 499'999 ns gives 0 and 500'000 ns gives 1, 1'499'999 ns
// gives 1 and 1'500'000 ns gives 2. A slightly negative span must come out as 0, and a whole day
// must pass through exactly.
TEST(RunClock, RoundsToTheNearestMillisecondWithHalvesUp) {
    const struct {
        std::chrono::nanoseconds span;
        std::int64_t expected;
    } rows[] = {{0ns, 0},         {499'999ns, 0},   {500'000ns, 1}, {1'499'999ns, 1},
                {1'500'000ns, 2}, {2'000'000ns, 2}, {-700ns, 0},    {24h, 86'400'000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.span.count());
        EXPECT_EQ(roundToMilliseconds(row.span), row.expected);
    }
}

struct PayloadCase {
    const char* name;
    std::uint32_t sequenceNumber;
    // Signed, so that a row can ask for a negative size, which must give empty data just as zero
    // does.
    std::int32_t size;
    std::vector<std::byte> expected;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name when a case
    // fails, instead of dumping the bytes of the struct.
    friend void PrintTo(const PayloadCase& row, std::ostream* out) { *out << row.name; }
};

class EchoPayloadData : public testing::TestWithParam<PayloadCase> {};

// The sequence number goes in lowest byte first: 258 is 0x0102, so two bytes hold 2, 1, and 65536
// is 0x00010000, so four bytes hold 0, 0, 1, 0. A size below four drops the high bytes.
TEST_P(EchoPayloadData, IsTheLittleEndianSequenceNumberCutToSizeThenZeros) {
    EchoPayload payload;
    const auto data = payload.prepare(GetParam().sequenceNumber, GetParam().size);
    EXPECT_EQ(std::vector<std::byte>(data.begin(), data.end()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EchoPayloadData,
    testing::Values(PayloadCase{"Size32Sequence1", 1, 32, Bytes({1, 0, 0, 0}, 32)},
                    PayloadCase{"Size2Sequence258", 258, 2, Bytes({2, 1}, 2)},
                    PayloadCase{"Size4Sequence65536", 65536, 4, Bytes({0, 0, 1, 0}, 4)},
                    PayloadCase{"Size1KeepsTheLowestByte", 0x1234, 1, Bytes({0x34}, 1)},
                    PayloadCase{"Size65500", 0x0A0B0C0D, 65500, Bytes({0x0D, 0x0C, 0x0B, 0x0A}, 65500)},
                    PayloadCase{"SizeZeroIsEmpty", 9, 0, {}}, PayloadCase{"NegativeSizeIsEmpty", 9, -4, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The middle call writes only 5, 6 over a buffer that held 1, 2, 3, 4. The last call must then
// write all four bytes again, or stale ones would show up where 11 and 12 belong. Each result is
// compared before the next prepare, since the calls share one buffer.
TEST(EchoPayload, SizeLoweredAndRaisedAgainGivesTheFullNumberAndZeros) {
    EchoPayload payload;
    payload.prepare(0x04030201, 32);
    const auto small = payload.prepare(0x08070605, 2);
    EXPECT_EQ(std::vector<std::byte>(small.begin(), small.end()), Bytes({5, 6}, 2));
    const auto full = payload.prepare(0x0C0B0A09, 32);
    EXPECT_EQ(std::vector<std::byte>(full.begin(), full.end()), Bytes({9, 10, 11, 12}, 32));
}

// Compares only where the data starts, so the earlier pointer is never read through after a later
// prepare.
TEST(EchoPayload, SteadySizeReusesTheScratchBuffer) {
    EchoPayload payload;
    const std::byte* first = payload.prepare(1, 1000).data();
    EXPECT_EQ(payload.prepare(2, 1000).data(), first);
    EXPECT_EQ(payload.prepare(3, 10).data(), first) << "the buffer never shrinks";
}

// Stands in for the platform: accepts or refuses the send and stamps it at time 0.
class AcceptingTransport final : public EchoTransport {
public:
    // What send returns: 0 accepts the request, an errno value such as EHOSTUNREACH refuses it.
    int result = 0;
    SocketAccess open(InFlightQueue&, const IpAddress&) override { return SocketAccess::Datagram; }
    int send(EchoRequest& request, const IpAddress&) override {
        // With the send at time 0, the receive time a test hands to finishWithReply or
        // finishWithError is itself the round trip, so the rows can state it directly.
        request.sentAt = 0ns;
        return result;
    }
    WaitOutcome wait(std::optional<std::chrono::nanoseconds>, WakeHandling) override {
        return WaitOutcome::DeadlineReached;
    }
    void wake() override {}
};

TEST(EchoRequest, PlatformTimeoutIsTheSettingButAtLeast1200) {
    const struct {
        std::int32_t setting;
        std::int32_t passed;
    } rows[] = {{2000, 2000}, {1000, 1200}, {1200, 1200}, {1201, 1201}, {0, 1200}, {-5, 1200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        EXPECT_EQ(EchoRequest::platformTimeout(row.setting), row.passed);
    }
}

// One request's course and what it must decode to. A code of zero or more is the round trip in
// milliseconds, -1 is a time-out and -2 a failure; the microseconds are -1 whenever the code is
// negative. receivedAfter is used only by the Reply and Error outcomes.
struct DecodeCase {
    const char* name;
    std::int32_t timeout;
    enum class Outcome { Reply, Error, PlatformTimeOut, SendRefused } outcome;
    std::chrono::nanoseconds receivedAfter;
    std::int32_t expected;
    std::int32_t expectedMicroseconds;
    friend void PrintTo(const DecodeCase& row, std::ostream* out) { *out << row.name; }
};

class EchoRequestDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(EchoRequestDecode, GivesTheResultCode) {
    const DecodeCase& row = GetParam();
    AcceptingTransport transport;
    transport.result = row.outcome == DecodeCase::Outcome::SendRefused ? EHOSTUNREACH : 0;
    EchoRequest request;
    const auto payload = Bytes({1}, 4);
    request.Send(transport, IpAddress::fromV4NetworkOrder(0x0100007F), payload, row.timeout);
    // A refused send finishes the request within Send itself, which is why the SendRefused branch
    // below has nothing to do. An accepted one stays open until one of the finish calls.
    EXPECT_EQ(request.isFinished(), row.outcome == DecodeCase::Outcome::SendRefused);
    switch (row.outcome) {
    case DecodeCase::Outcome::Reply:
        request.finishWithReply(row.receivedAfter);
        break;
    case DecodeCase::Outcome::Error:
        request.finishWithError(row.receivedAfter);
        break;
    case DecodeCase::Outcome::PlatformTimeOut:
        request.finishTimedOut();
        break;
    case DecodeCase::Outcome::SendRefused:
        break;
    }
    ASSERT_TRUE(request.isFinished());
    EXPECT_EQ(request.Decode(), row.expected);
    EXPECT_EQ(request.roundTripMicroseconds(), row.expectedMicroseconds);
    // Negative codes are left out because -1 microseconds would round to 0, not to the code. For
    // the rest, cutting to microseconds first cannot change the rounding, as half a millisecond is
    // a whole 500 microseconds: 1'499'999 ns is cut to 1499 and still gives 1.
    if (row.expected >= 0) {
        EXPECT_EQ(roundToMilliseconds(std::chrono::microseconds(row.expectedMicroseconds)), row.expected)
            << "the code is the microseconds rounded to the millisecond";
    }
}

using Outcome = DecodeCase::Outcome;
// Two limits are at work. With a setting of 1000 the platform waits 1200 ms, so a reply after 1100
// ms does arrive but is over the setting and decodes to -1. A reply exactly at the setting still
// counts. An error after the platform's limit is a time-out, -1, not a failure, -2.
INSTANTIATE_TEST_SUITE_P(
    Cases, EchoRequestDecode,
    testing::Values(DecodeCase{"ZeroRoundTripIsAValidTime", 2000, Outcome::Reply, 0ns, 0, 0},
                    DecodeCase{"BelowAMicrosecond", 2000, Outcome::Reply, 999ns, 0, 0},
                    DecodeCase{"RoundTripEqualToTimeout", 2000, Outcome::Reply, 2000ms, 2000, 2'000'000},
                    DecodeCase{"OneMillisecondOverTimeout", 2000, Outcome::Reply, 2001ms, -1, -1},
                    DecodeCase{"RoundsHalfUp", 2000, Outcome::Reply, 1500us, 2, 1500},
                    DecodeCase{"RoundsDownBelowHalf", 2000, Outcome::Reply, 1499us, 1, 1499},
                    DecodeCase{"MicrosecondsAreCutNotRounded", 2000, Outcome::Reply, 1'499'999ns, 1, 1499},
                    DecodeCase{"SlowerThanSettingBelowFloor", 1000, Outcome::Reply, 1100ms, -1, -1},
                    DecodeCase{"ReplyAfterPlatformTimeout", 1000, Outcome::Reply, 1250ms, -1, -1},
                    DecodeCase{"PlatformTimedOut", 2000, Outcome::PlatformTimeOut, 0ns, -1, -1},
                    DecodeCase{"ErrorReply", 2000, Outcome::Error, 5ms, -2, -1},
                    DecodeCase{"ErrorAfterPlatformTimeout", 2000, Outcome::Error, 2001ms, -1, -1},
                    DecodeCase{"SendRefused", 2000, Outcome::SendRefused, 0ns, -2, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer kind beside the code: what came back, counted as the code counts it.
TEST(EchoRequest, AnswerKindAndItsRoundTripFollowWhatCameBack) {
    using Cause = FailureCause;
    const struct {
        const char* name;
        std::int32_t timeout;
        Outcome outcome;
        std::chrono::nanoseconds receivedAfter;
        Cause cause;
        std::int32_t code;
        AnswerKind answer;
        // Unlike roundTripMicroseconds, this is also given for an error that came back in time:
        // 3'500us gives 3500 although the code is -2.
        std::int32_t answerMicroseconds;
    } rows[] = {
        {"Reply", 2000, Outcome::Reply, 1'234'567ns, Cause::None, 1, AnswerKind::Reply, 1234},
        {"ReplySlowerThanTheSetting", 1000, Outcome::Reply, 1100ms, Cause::None, -1, AnswerKind::TimedOut,
         -1},
        {"PlatformTimedOut", 2000, Outcome::PlatformTimeOut, 0ns, Cause::None, -1, AnswerKind::TimedOut, -1},
        {"TimeExceeded", 2000, Outcome::Error, 3'500us, Cause::TtlExceeded, -2, AnswerKind::TimeExceeded,
         3500},
        // The setting does not apply to an error: it came back, and fails the request in time.
        {"TimeExceededSlowerThanTheSetting", 1000, Outcome::Error, 1100ms, Cause::TtlExceeded, -2,
         AnswerKind::TimeExceeded, 1'100'000},
        {"TimeExceededAfterThePlatformTimeout", 2000, Outcome::Error, 2001ms, Cause::TtlExceeded, -1,
         AnswerKind::TimedOut, -1},
        {"PacketTooBig", 2000, Outcome::Error, 7ms, Cause::PacketTooBig, -2, AnswerKind::PacketTooBig, 7000},
        {"Unreachable", 2000, Outcome::Error, 7ms, Cause::HostUnreachable, -2, AnswerKind::Failed, 7000},
        // Refused locally (EMSGSIZE): nothing answered.
        {"SendRefused", 2000, Outcome::SendRefused, 0ns, Cause::PacketTooBig, -2, AnswerKind::Failed, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AcceptingTransport transport;
        transport.result = row.outcome == Outcome::SendRefused ? EMSGSIZE : 0;
        EchoRequest request;
        request.Send(transport, IpAddress::fromV4NetworkOrder(0x0100007F), Bytes({1}, 4), row.timeout);
        if (row.outcome == Outcome::Reply) {
            request.finishWithReply(row.receivedAfter);
        } else if (row.outcome == Outcome::Error) {
            // An MTU is passed only along with PacketTooBig; other errors carry 0.
            request.finishWithError(row.receivedAfter, row.cause, IpAddress::fromV4NetworkOrder(0xFE00007F),
                                    row.cause == Cause::PacketTooBig ? 1400 : 0);
        } else if (row.outcome == Outcome::PlatformTimeOut) {
            request.finishTimedOut();
        }
        ASSERT_TRUE(request.isFinished());
        EXPECT_EQ(request.Decode(), row.code);
        EXPECT_EQ(request.answerKind(), row.answer);
        EXPECT_EQ(request.answerMicroseconds(), row.answerMicroseconds);
        // Tied to the answer and not to the cause: the SendRefused row has the cause PacketTooBig,
        // yet no router reported a size, so the MTU stays 0.
        EXPECT_EQ(request.mtu(), row.answer == AnswerKind::PacketTooBig ? 1400U : 0U);
        // The cause shows only when the code is -2. The error arriving after 2001 ms was given
        // TtlExceeded but counts as a time-out, so its cause must read None.
        EXPECT_EQ(request.failureCause(), row.code == -2 ? row.cause : Cause::None);
    }
}

// Send reopens a request that counted as finished, and the first finish call then settles it. The
// later error and time-out would turn the code into -2 or -1 if they were not ignored; it must
// stay 3.
TEST(EchoRequest, FirstOutcomeStandsAndAnUnsentRequestIsFailed) {
    AcceptingTransport transport;
    EchoRequest request;
    EXPECT_TRUE(request.isFinished()) << "a new request counts as signalled";
    EXPECT_EQ(request.Decode(), -2);

    request.Send(transport, IpAddress::fromV4NetworkOrder(0x0100007F), Bytes({1}, 4), 2000);
    request.finishWithReply(3ms);
    request.finishWithError(4ms);
    request.finishTimedOut();
    EXPECT_EQ(request.Decode(), 3);
    EXPECT_EQ(request.roundTripMicroseconds(), 3000);
}

} // namespace
