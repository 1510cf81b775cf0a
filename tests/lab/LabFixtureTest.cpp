/*
 * Checks the lab's own building blocks from the bottom up: the packet builder and parser on bytes
 * in memory, then the simulated host, its routes and its clean-up over a real raw socket. The
 * packet tests need no network; those on LabFixtureTest are skipped where the lab is unavailable.
 * A test of the replies builds a LabHost with a plan, sends through RawProbe, and compares what
 * arrives with the plan and with what the responder recorded. RawProbe builds and parses with the
 * same LabPacket code, so the later tests rest on the packet tests. The LabHost must be alive
 * while a test sends, because the lab's routes go with it.
 */
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/LabPacket.h"
#include "tests/lab/fixture/ReceiveStamps.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The lab proven with a raw ICMP socket of the test's own, before any pinger is trusted with it.

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(LabPacketTest, ChecksumOfKnownHeaderAndOddLength) {
    // The IPv4 header example worked through in RFC 1071 discussions: checksum field zeroed.
    const std::vector<std::uint8_t> header = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                                              0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
    // The 16-bit words add up to 0x2479C; folding the carry gives 0x479C + 2 = 0x479E, whose
    // complement is 0xB861.
    EXPECT_EQ(LabPacket::internetChecksum(header), 0xb861);
    // An odd last byte is the high half of a word padded with zero: 0x0100, complemented to
    // 0xFEFF.
    EXPECT_EQ(LabPacket::internetChecksum(std::vector<std::uint8_t>{0x01}), 0xFEFF);
}

TEST(LabPacketTest, BuiltMessageParsesBackAndErrorsQuoteTheOriginal) {
    LabPacket::IcmpMessage request;
    request.source = LabPacket::addressFromText("198.19.0.1");
    request.destination = LabPacket::addressFromText("198.19.0.2");
    request.type = LabPacket::EchoRequestType;
    // Two different bytes here would show a swap of byte order, and 0xFFFF below is the top of the
    // 16-bit sequence field.
    request.identifier = 0xBEEF;
    request.sequence = 0xFFFF;
    // An odd size, 33, takes the checksum's padding path through a whole message as well.
    request.data = LabPacket::expectedEchoData(258, 33);
    const auto datagram = LabPacket::buildIcmp(request);
    const auto parsed = LabPacket::parseIcmp(datagram);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->checksumValid);
    EXPECT_EQ(parsed->identifier, 0xBEEF);
    EXPECT_EQ(parsed->sequence, 0xFFFF);
    EXPECT_EQ(LabPacket::runSequenceOf(parsed->data), 258u);
    EXPECT_FALSE(
        LabPacket::parseIcmp(LabPacket::buildIcmp(request, LabPacket::ChecksumKind::Broken))->checksumValid);
    // The IPv4 header takes 20 bytes and the ICMP header 8, so 27 is one byte short of the
    // smallest message that parses.
    EXPECT_FALSE(LabPacket::parseIcmp(std::span(datagram).first(27))) << "truncated below the ICMP header";

    // The last argument limits the quote to 8 bytes of the original's ICMP part. With its 20-byte
    // IP header in front, that makes the 28 bytes checked below.
    const auto error =
        LabPacket::buildIcmpError(datagram, LabPacket::TimeExceededType, 0, request.destination, 8);
    const auto parsedError = LabPacket::parseIcmp(error);
    ASSERT_TRUE(parsedError);
    EXPECT_TRUE(parsedError->checksumValid);
    // An error goes back to whoever sent the quoted datagram, so the request's source becomes its
    // destination.
    EXPECT_EQ(parsedError->destination, request.source);
    ASSERT_EQ(parsedError->data.size(), 28u);
    EXPECT_TRUE(std::equal(datagram.begin(), datagram.begin() + 28, parsedError->data.begin()));
}

TEST(LabPacketTest, EchoDataIsTheSequenceLittleEndianCutToSize) {
    // 258 is 0x0102, so the low byte 2 comes first. Two bytes are enough for it, and reading them
    // back takes the absent high bytes as zero.
    EXPECT_EQ(LabPacket::expectedEchoData(258, 2), (std::vector<std::uint8_t>{0x02, 0x01}));
    // 65536 no longer fits the 16-bit ICMP sequence field, but the data still carries it: its
    // third byte is 1.
    EXPECT_EQ(LabPacket::expectedEchoData(65536, 4), (std::vector<std::uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(LabPacket::expectedEchoData(1, 6), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(LabPacket::runSequenceOf(std::vector<std::uint8_t>{0x02, 0x01}), 258u);
}

// A raw ICMP socket that sends echo requests and collects every ICMP message that comes back.
class RawProbe {
public:
    // A refused socket leaves the descriptor at -1. valid() reports that, and a test that does not
    // ask gets the errno of the failed sendto from send() instead.
    RawProbe() : descriptor(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {}
    ~RawProbe() { close(descriptor); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    RawProbe(const RawProbe&) = delete;
    RawProbe& operator=(const RawProbe&) = delete;

    bool valid() const { return descriptor >= 0; }

    // 0 when the kernel took the request, else the errno of sendto.
    int send(const char* destination, std::uint16_t sequence, std::uint32_t runSequence,
             std::size_t payloadSize) {
        LabPacket::IcmpMessage request;
        request.type = LabPacket::EchoRequestType;
        request.identifier = Identifier;
        request.sequence = sequence;
        request.data = LabPacket::expectedEchoData(runSequence, payloadSize);
        const auto datagram = LabPacket::buildIcmp(request);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = LabPacket::addressFromText(destination);
        // Taken before sendto, so the measured time includes the send itself and can never come
        // out shorter than the host's real delay.
        sentAt = Clock::now();
        // The kernel writes the IP header on this socket, so only the ICMP part is handed over.
        // The source address can therefore stay unset in the request.
        const ssize_t sent = sendto(descriptor, datagram.data() + LabPacket::IpHeaderSize,
                                    datagram.size() - LabPacket::IpHeaderSize, 0,
                                    reinterpret_cast<const sockaddr*>(&target), sizeof target);
        return sent < 0 ? errno : 0;
    }

    struct Arrival {
        LabPacket::IcmpMessage message;
        Clock::duration afterSend;
    };

    // Everything that arrives within window, at most limit messages.
    std::vector<Arrival> receive(std::chrono::milliseconds window, std::size_t limit) {
        std::vector<Arrival> arrivals;
        // Larger than the 65535 bytes an IPv4 datagram can have, so recv never cuts one short.
        std::vector<std::uint8_t> buffer(70000);
        const Clock::time_point end = Clock::now() + window;
        while (arrivals.size() < limit) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd watched{descriptor, POLLIN, 0};
            // The cast drops the fraction of a millisecond, so one is added: with 29.7 ms left,
            // poll waits up to 30 rather than waking at 29. A timeout, or a poll that fails or is
            // interrupted, ends the collection with what has arrived so far.
            if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count()) + 1) <= 0) {
                break;
            }
            const ssize_t length = recv(descriptor, buffer.data(), buffer.size(), 0);
            const Clock::time_point arrived = Clock::now();
            if (length <= 0) {
                break;
            }
            // A raw IPv4 socket delivers the IP header too, so the buffer is parsed from its
            // start. What does not parse is dropped and does not count towards the limit.
            if (auto message =
                    LabPacket::parseIcmp(std::span(buffer).first(static_cast<std::size_t>(length)))) {
                arrivals.push_back({std::move(*message), arrived - sentAt});
            }
        }
        return arrivals;
    }

    static constexpr std::uint16_t Identifier = 0x4C41;

private:
    int descriptor = -1;
    // Overwritten by each send: after two sends, afterSend counts from the second one for both
    // replies.
    Clock::time_point sentAt;
};

class LabFixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            // A skip in SetUp keeps the test body from running, so the bodies can build a LabHost
            // without asking again.
            GTEST_SKIP() << reason;
        }
    }
};

struct ReplyCase {
    const char* name;
    ReplyKind kind;
    std::size_t expectedMessages;
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const ReplyCase& row, std::ostream* out) {
    *out << row.name;
}

class LabReplyTest : public LabFixtureTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(LabReplyTest, HostAnswersAsPlanned) {
    const ReplyCase& row = GetParam();
    // Differs from the ICMP sequence 41 sent below, so mixing up the two numbers would fail the
    // checks.
    constexpr std::uint32_t RunSequence = 7;
    constexpr std::size_t PayloadSize = 32;
    constexpr auto Delay = 30ms;
    LabHost lab(ReplyPlan().at(RunSequence, {row.kind, Delay}));
    RawProbe probe;
    ASSERT_TRUE(probe.valid());
    ASSERT_EQ(probe.send(LabAddresses::Host, 41, RunSequence, PayloadSize), 0);
    // One message more than expected is asked for, so an extra one would show.
    const auto arrivals = probe.receive(Delay + ReplyPlan::DuplicateGap + 300ms, row.expectedMessages + 1);
    ASSERT_EQ(arrivals.size(), row.expectedMessages);
    // Holds for Drop as well: the host records the request even when it sends no answer. It also
    // guarantees that front() has an element.
    ASSERT_TRUE(lab.responder().waitForRequests(1, 1s));
    const ReceivedRequest request = lab.responder().requests().front();
    EXPECT_EQ(request.runSequence, RunSequence);
    EXPECT_EQ(request.sequence, 41);
    EXPECT_TRUE(request.dataAsExpected);
    EXPECT_EQ(request.destination, LabPacket::addressFromText(LabAddresses::Host));
    const auto expectedData = LabPacket::expectedEchoData(RunSequence, PayloadSize);
    for (const auto& [message, afterSend] : arrivals) {
        EXPECT_GE(afterSend, Delay) << "the host must not answer early";
        const bool isError = row.kind == ReplyKind::Unreachable || row.kind == ReplyKind::UnreachableShort ||
                             row.kind == ReplyKind::TimeExceeded;
        EXPECT_EQ(message.checksumValid, row.kind != ReplyKind::BadChecksum);
        const char* source = isError                                ? LabAddresses::Router
                             : row.kind == ReplyKind::ForeignSource ? LabAddresses::Foreign
                                                                    : LabAddresses::Host;
        EXPECT_EQ(message.source, LabPacket::addressFromText(source));
        if (isError) {
            EXPECT_EQ(message.type, row.kind == ReplyKind::TimeExceeded
                                        ? LabPacket::TimeExceededType
                                        : LabPacket::DestinationUnreachableType);
            // The full quote is 8 + 32 = 40 bytes of ICMP, 60 with the IP header; the short one is
            // 8, or 28 with it.
            const std::size_t quoted = row.kind == ReplyKind::UnreachableShort ? 8 : 8 + PayloadSize;
            // The 4 unused header bytes are already behind the parsed header.
            ASSERT_EQ(message.data.size(), LabPacket::IpHeaderSize + quoted);
            const auto inner = LabPacket::parseIcmp(message.data);
            // A short quote ends with the ICMP header and has no echo data to compare, so its size
            // is all that is checked.
            if (row.kind != ReplyKind::UnreachableShort) {
                ASSERT_TRUE(inner);
                EXPECT_EQ(inner->type, LabPacket::EchoRequestType);
                EXPECT_EQ(inner->identifier, RawProbe::Identifier);
                EXPECT_EQ(inner->sequence, 41);
                EXPECT_EQ(inner->data, expectedData);
            }
            continue;
        }
        EXPECT_EQ(message.type, LabPacket::EchoReplyType);
        EXPECT_EQ(message.sequence, 41);
        EXPECT_EQ(message.identifier,
                  row.kind == ReplyKind::WrongIdentifier ? RawProbe::Identifier + 1 : RawProbe::Identifier);
        // The WrongData reply carries 8 instead of 7 while its checksum, identifier and sequence
        // are all right, so only the data gives it away.
        EXPECT_EQ(LabPacket::runSequenceOf(message.data),
                  row.kind == ReplyKind::WrongData ? RunSequence + 1 : RunSequence);
        EXPECT_EQ(message.data.size(), PayloadSize);
    }
    if (row.kind == ReplyKind::Duplicate) {
        // The index is valid because the count of 2 was asserted above.
        EXPECT_GE(arrivals[1].afterSend, Delay + ReplyPlan::DuplicateGap);
    }
}

// The last number is how many messages must come back: none for Drop, two for Duplicate, otherwise
// one. The names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, LabReplyTest,
                         ::testing::Values(ReplyCase{"Echo", ReplyKind::Echo, 1},
                                           ReplyCase{"Drop", ReplyKind::Drop, 0},
                                           ReplyCase{"Duplicate", ReplyKind::Duplicate, 2},
                                           ReplyCase{"BadChecksum", ReplyKind::BadChecksum, 1},
                                           ReplyCase{"WrongData", ReplyKind::WrongData, 1},
                                           ReplyCase{"WrongIdentifier", ReplyKind::WrongIdentifier, 1},
                                           ReplyCase{"ForeignSource", ReplyKind::ForeignSource, 1},
                                           ReplyCase{"Unreachable", ReplyKind::Unreachable, 1},
                                           ReplyCase{"UnreachableShort", ReplyKind::UnreachableShort, 1},
                                           ReplyCase{"TimeExceeded", ReplyKind::TimeExceeded, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LabFixtureTest, RepliesOvertakeEachOtherByTheirDelays) {
    // The requests leave back to back, so the second answer is due about 180 ms before the first.
    LabHost lab(ReplyPlan().at(1, {ReplyKind::Echo, 200ms}).at(2, {ReplyKind::Echo, 20ms}));
    RawProbe probe;
    ASSERT_EQ(probe.send(LabAddresses::Host, 1, 1, 8), 0);
    ASSERT_EQ(probe.send(LabAddresses::Host, 2, 2, 8), 0);
    const auto arrivals = probe.receive(1s, 2);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].message.sequence, 2);
    EXPECT_EQ(arrivals[1].message.sequence, 1);
}

TEST_F(LabFixtureTest, LargestPayloadTravelsWholeBothWays) {
    LabHost lab;
    RawProbe probe;
    // With 28 bytes of headers this is a datagram of 65528 bytes, just under the IPv4 limit of
    // 65535.
    ASSERT_EQ(probe.send(LabAddresses::Host, 3, 9, 65500), 0);
    const auto arrivals = probe.receive(2s, 1);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].message.data, LabPacket::expectedEchoData(9, 65500));
    EXPECT_TRUE(arrivals[0].message.checksumValid);
    ASSERT_TRUE(lab.responder().waitForRequests(1, 1s));
    EXPECT_EQ(lab.responder().requests().front().payloadSize, 65500u);
    // No fragments means the request crossed the lab's link in one piece.
    EXPECT_EQ(lab.responder().fragmentsSeen(), 0u);
}

// The lab host holds this, so round trips in the lab are measured from the kernel's stamp of
// arrival, never from when a program got round to reading the reply.
TEST_F(LabFixtureTest, KernelStampsOnArrivalOnceAsked) {
    const ReceiveStamps stamps;
    EXPECT_TRUE(stamps.onArrival());
}

struct RouteCase {
    const char* name;
    const char* destination;
    int error;
};

void PrintTo(const RouteCase& row, std::ostream* out) {
    *out << row.name;
}

class LabRouteTest : public LabFixtureTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(LabRouteTest, KernelRefusesTheSendAtOnce) {
    LabHost lab;
    RawProbe probe;
    // The error comes from the route lookup inside sendto, so no reply is awaited. The lab must be
    // up, or the three failing routes would give ENETUNREACH like the unrouted host.
    EXPECT_EQ(probe.send(GetParam().destination, 1, 1, 32), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Routes, LabRouteTest,
                         ::testing::Values(RouteCase{"Unreachable", LabAddresses::UnreachableHost,
                                                     EHOSTUNREACH},
                                           RouteCase{"Prohibit", LabAddresses::ProhibitHost, EACCES},
                                           RouteCase{"Blackhole", LabAddresses::BlackholeHost, EINVAL},
                                           RouteCase{"NoRoute", LabAddresses::UnroutedHost, ENETUNREACH}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LabFixtureTest, PingGroupRangeChoosesTheSocketPath) {
    // Root is no exception to the range: with it closed, only the raw socket opens.
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Raw);
    int datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    EXPECT_LT(datagram, 0);
    // Read before the close below, which fails on -1 and would replace errno with EBADF.
    EXPECT_EQ(errno, EACCES);
    close(datagram);
    // The same call now succeeds, which shows that the range caused the refusal and not a kernel
    // without this socket type.
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    EXPECT_GE(datagram, 0);
    close(datagram);
}

TEST_F(LabFixtureTest, NothingIsLeftBehind) {
    // Kept outside the block because the name is needed after the lab and its device are gone.
    std::string deviceName;
    {
        LabHost lab;
        deviceName = lab.device().name();
        EXPECT_NE(LabNetwork::interfaceIndex(deviceName), 0u);
    }
    // Index 0 means that no interface has this name.
    EXPECT_EQ(LabNetwork::interfaceIndex(deviceName), 0u);
    RawProbe probe;
    // While a lab is up this address gives EHOSTUNREACH, so the different errno tells a removed
    // route from one still in place.
    EXPECT_EQ(probe.send(LabAddresses::UnreachableHost, 1, 1, 32), ENETUNREACH)
        << "the failing route is gone";
    EXPECT_EQ(probe.send(LabAddresses::Host, 1, 1, 32), ENETUNREACH) << "the device's route is gone";
    LabHost again;
    EXPECT_NE(LabNetwork::interfaceIndex(again.device().name()), 0u)
        << "a second lab builds in the same process";
}

} // namespace
