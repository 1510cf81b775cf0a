// ICMP packets as bytes: encoding, decoding of well-formed and malformed input, and matching a
// decoded message to the request in flight that it answers, across the 16-bit sequence wrap.
#include "engine/IcmpPacket.h"

#include "engine/FailureCause.h"
#include "engine/IcmpSequence.h"
#include "engine/PingResult.h"
#include "engine/ReplyMatcher.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::byte>;
using Kind = IcmpPacket::Message::Kind;

constexpr std::uint32_t Loopback = 0x0100007F; // 127.0.0.1 in network order
constexpr std::uint32_t Other = 0x0200007F;    // 127.0.0.2
constexpr std::uint16_t OurIdentifier = 0x4242;

// High byte first, and both bytes must already exist: the vector is not grown here.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::byte>(value >> 8);
    bytes[at + 1] = static_cast<std::byte>(value & 0xFF);
}

void PutAddress(Bytes& bytes, std::size_t at, std::uint32_t networkOrder) {
    for (std::size_t index = 0; index < 4; ++index) {
        bytes[at + index] = static_cast<std::byte>((networkOrder >> (8 * index)) & 0xFF);
    }
}

// Stores the run sequence number lowest byte first in the first four bytes and leaves the rest 0.
// Two requests therefore differ only in these bytes, which is what lets a test offer one request
// the data of another.
Bytes SequenceData(std::uint32_t runSequence, std::size_t size) {
    Bytes data(size, std::byte{0});
    for (std::size_t index = 0; index < std::min<std::size_t>(size, 4); ++index) {
        data[index] = static_cast<std::byte>((runSequence >> (8 * index)) & 0xFF);
    }
    return data;
}

Bytes Icmp(std::uint8_t type, std::uint8_t code, std::uint16_t identifier, std::uint16_t sequence,
           const Bytes& body) {
    // Sized once and filled: appending to a short vector trips GCC 12's -Warray-bounds at -O3.
    Bytes message(8 + body.size(), std::byte{0});
    message[0] = static_cast<std::byte>(type);
    message[1] = static_cast<std::byte>(code);
    Put16(message, 4, identifier);
    Put16(message, 6, sequence);
    std::copy(body.begin(), body.end(), message.begin() + 8);
    // The checksum comes last: it covers header and body, and has to be computed while its own two
    // bytes are still 0. A field changed after this line would make the message invalid.
    Put16(message, 2, IcmpPacket::internetChecksum(message));
    return message;
}

Bytes Ip(std::uint32_t source, std::uint32_t destination, std::uint8_t protocol, const Bytes& payload) {
    Bytes packet(20 + payload.size(), std::byte{0});
    // 0x45 is version 4 and a header of 5 words of 4 bytes, 20 bytes in all. The header's own
    // checksum in bytes 10 and 11 stays 0, and the well-formed rows below are decoded all the
    // same.
    packet[0] = std::byte{0x45};
    // Unlike the IPv6 payload length, this length includes the header: 40 bytes of ICMP give 60.
    // The decoder needs it to tell data from padding and to notice a packet that was cut.
    Put16(packet, 2, static_cast<std::uint16_t>(20 + payload.size()));
    packet[8] = std::byte{64};
    packet[9] = static_cast<std::byte>(protocol);
    PutAddress(packet, 12, source);
    PutAddress(packet, 16, destination);
    std::copy(payload.begin(), payload.end(), packet.begin() + 20);
    return packet;
}

Bytes EchoReply(std::uint16_t sequence, const Bytes& data, std::uint32_t source = Loopback,
                std::uint16_t identifier = OurIdentifier) {
    return Ip(source, 0x0100007F, 1, Icmp(0, 0, identifier, sequence, data));
}

// An ICMP error from a router that quotes our request (IP header and as much of the ICMP message
// as quotedBytes says).
Bytes ErrorQuoting(std::uint8_t type, std::uint16_t sequence, const Bytes& data, std::size_t quotedBytes,
                   std::uint8_t innerType = 8, std::uint8_t innerProtocol = 1) {
    Bytes request =
        Ip(0x0100007F, Loopback, innerProtocol, Icmp(innerType, 0, OurIdentifier, sequence, data));
    // Only the quote is cut, before the outer message is built, so the outer length and checksum
    // are right for what is left. The quoted header still claims its full length: with 8 quoted
    // bytes it says 60 while 28 are there, and the decoder has to accept that. The min keeps
    // resize from padding the quote with zeros.
    request.resize(std::min(request.size(), 20 + quotedBytes));
    return Ip(0xFE00007F, 0x0100007F, 1, Icmp(type, 1, 0, 0, request));
}

TEST(IcmpPacket, ChecksumMatchesRfc1071) {
    const Bytes sample = {std::byte{0x00}, std::byte{0x01}, std::byte{0xF2}, std::byte{0x03},
                          std::byte{0xF4}, std::byte{0xF5}, std::byte{0xF6}, std::byte{0xF7}};
    // The words 0001, F203, F4F5 and F6F7 add up to 2DDF0. Folding the carry back gives DDF0 + 2 =
    // DDF2, and its complement is 220D.
    EXPECT_EQ(IcmpPacket::internetChecksum(sample), 0x220D);
    Bytes odd = sample;
    odd.push_back(std::byte{0x01});
    // A lone last byte counts as the high half of a word, so 01 adds 0100: the sum becomes DEF2
    // and the checksum 210D. Taken as the low half it would give 220C.
    EXPECT_EQ(IcmpPacket::internetChecksum(odd), static_cast<std::uint16_t>(0x220D - 0x0100));
}

// A round of a path's probes: sequences across the wrap, each with its run sequence number in the
// data, each hop under an identifier of its own as the kernel might pick them; odd sizes leave a
// lone byte at the end. One size, one checksum.
TEST(IcmpPacket, BalancedRequestsShareOneChecksumWhateverTheirIdentifier) {
    for (const std::size_t size : {std::size_t{6}, std::size_t{7}, std::size_t{56}}) {
        // Declared outside the identifier loop, so the first packet of a size sets the value that
        // all 160 packets of that size must have: 4 identifiers with 40 steps each.
        std::optional<std::uint16_t> checksum;
        for (const std::uint16_t identifier : {0x0000, 0x4242, 0xFFFF, 0x0001}) {
            SCOPED_TRACE(testing::Message() << "identifier " << identifier << ", size " << size);
            for (std::uint32_t step = 0; step < 40; ++step) {
                // 0xFFEC is 20 below the wrap, so steps 0 to 19 run up to 0xFFFF and step 20 is
                // sequence 0.
                const std::uint16_t sequence = IcmpSequence::advance(0xFFEC, step);
                // Adding 0x10101 changes each of the three lower bytes, and the start value makes
                // the first step carry into the top one: 0x00FFFFF0 becomes 0x010100F1. The
                // balancing thus has to make up for changes in all four bytes.
                const std::uint32_t runSequence = 0x00FFFFF0u + step * 0x10101u;
                // The filler is a value that shows: a byte that no longer reads 0xA5 after the run
                // sequence number was changed by the balancing.
                Bytes data(size, std::byte{0xA5});
                for (std::size_t index = 0; index < 4; ++index) {
                    data[index] = static_cast<std::byte>((runSequence >> (8 * index)) & 0xFF);
                }
                // Balancing comes before encoding, because it changes the data that the encoder
                // copies and sums. It needs the final identifier and sequence, since both are part
                // of the same sum.
                IcmpPacket::balanceChecksum(data, identifier, sequence);
                Bytes packet;
                IcmpPacket::encodeEchoRequest(packet, identifier, sequence, data);
                // Summed together with its own checksum, a valid message gives 0. The equal
                // checksums are therefore correct ones and not just a constant written into the
                // header.
                ASSERT_EQ(IcmpPacket::internetChecksum(packet), 0);
                const std::uint16_t sent = static_cast<std::uint16_t>((static_cast<int>(packet[2]) << 8) |
                                                                      static_cast<int>(packet[3]));
                if (!checksum) {
                    checksum = sent;
                }
                EXPECT_EQ(sent, *checksum) << "sequence " << sequence;
                // Byte 8 is the first data byte. The lowest byte of the run sequence number must
                // come through the balancing, as it tells neighbouring requests apart.
                EXPECT_EQ(static_cast<int>(packet[8]), static_cast<int>(runSequence & 0xFF));
                // Above the minimum size there is data the balancing has no use for, and the last
                // byte must keep its filler. For size 7 that is packet[14], the lone byte at the
                // end.
                if (size > IcmpPacket::MinimumBalancedData) {
                    EXPECT_EQ(static_cast<int>(packet[8 + size - 1]), 0xA5);
                }
            }
        }
    }
}

// Five bytes are one fewer than the smallest size balanced above. With the run sequence number in
// the first four there is no whole word to spare, so the data must come back unchanged.
TEST(IcmpPacket, DataTooShortToBalanceStaysAsItIs) {
    Bytes data{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}, std::byte{5}};
    const Bytes before = data;
    IcmpPacket::balanceChecksum(data, 0x4242, 77);
    EXPECT_EQ(data, before);
}

TEST(IcmpPacket, EncodedRequestCarriesItsFieldsAndAValidChecksum) {
    // 65507 is the most an IPv4 echo can carry: 65535 less 20 for the IP header and 8 for the ICMP
    // header. Size 1 puts a lone byte into the checksum, and size 0 leaves only the header.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{32}, std::size_t{65507}}) {
        SCOPED_TRACE(size);
        const Bytes data = SequenceData(0x01020304, size);
        Bytes packet;
        IcmpPacket::encodeEchoRequest(packet, 0xABCD, 0xFFFF, data);
        ASSERT_EQ(packet.size(), 8 + size);
        EXPECT_EQ(packet[0], std::byte{8});
        EXPECT_EQ(packet[1], std::byte{0});
        EXPECT_EQ(packet[4], std::byte{0xAB});
        EXPECT_EQ(packet[5], std::byte{0xCD});
        EXPECT_EQ(packet[6], std::byte{0xFF});
        EXPECT_EQ(packet[7], std::byte{0xFF});
        EXPECT_EQ(IcmpPacket::internetChecksum(packet), 0);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), packet.begin() + 8));
    }
}

// The last three fields matter only to rows that are read. Rows expecting Ignored leave them out,
// and the test does not look at them.
struct RawCase {
    const char* name;
    Bytes packet;
    Kind kind;
    std::uint16_t sequence = 0;
    std::uint32_t peer = 0;
    std::size_t dataSize = 0;
    friend void PrintTo(const RawCase& row, std::ostream* out) { *out << row.name; }
};

// Flips the lowest bit of one byte in a copy, so the constants it is used on stay intact. A single
// flipped bit always changes the Internet checksum, which is why one flip in the data is enough to
// have a packet ignored.
Bytes Corrupt(Bytes packet, std::size_t at) {
    packet[at] ^= std::byte{0x01};
    return packet;
}

Bytes Cut(Bytes packet, std::size_t size) {
    packet.resize(size);
    return packet;
}

// Six bytes after the end of the IP packet, as a link adds them to short frames. Reply then has 66
// bytes but a length field of 60, and the data must still count 32.
Bytes Padded(Bytes packet) {
    packet.insert(packet.end(), 6, std::byte{0xEE});
    return packet;
}

class RawPacketDecode : public testing::TestWithParam<RawCase> {};

TEST_P(RawPacketDecode, ReadsOrIgnores) {
    const RawCase& row = GetParam();
    // The whole IP packet goes in, so the peer address can be read from it and need not be passed
    // along as for ICMPv6.
    const IcmpPacket::Message message = IcmpPacket::decodeRawPacket(row.packet);
    ASSERT_EQ(message.kind, row.kind);
    if (row.kind != Kind::Ignored) {
        EXPECT_EQ(message.sequence, row.sequence);
        EXPECT_EQ(message.identifier, OurIdentifier);
        EXPECT_EQ(message.peerAddress, IpAddress::fromV4NetworkOrder(row.peer));
        EXPECT_EQ(message.data.size(), row.dataSize);
    }
}

// The order of these three matters, since each later one is built from Data32 when it is
// initialised. Reply has sequence 7 and Unreachable 9, so a mix-up of the two would show.
const Bytes Data32 = SequenceData(7, 32);
const Bytes Reply = EchoReply(7, Data32);
const Bytes Unreachable = ErrorQuoting(3, 9, Data32, 8 + 32);

// The cuts fall one byte short of the IP header (19), one short of the ICMP header (27) and inside
// the data (40 of the 60 bytes promised). Offset 22 is a checksum byte and 33 a data byte. Quoting
// 8 bytes leaves a readable header and no data, 12 leaves 4 bytes of data, and 4 ends before the
// sequence. Rows with a wrong type, code or protocol have a valid checksum, so the checksum is not
// what gets them ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawPacketDecode,
    testing::Values(
        RawCase{"EchoReply", Reply, Kind::EchoReply, 7, Loopback, 32},
        RawCase{"EchoReplyWithLinkPadding", Padded(Reply), Kind::EchoReply, 7, Loopback, 32},
        RawCase{"EchoReplyWithoutData", EchoReply(7, {}), Kind::EchoReply, 7, Loopback, 0},
        RawCase{"Empty", {}, Kind::Ignored}, RawCase{"TruncatedIpHeader", Cut(Reply, 19), Kind::Ignored},
        RawCase{"TruncatedIcmpHeader", Cut(Reply, 27), Kind::Ignored},
        RawCase{"TruncatedData", Cut(Reply, 40), Kind::Ignored},
        RawCase{"NotIpVersion4", Corrupt(Reply, 0) /* 0x44: header length 16 */, Kind::Ignored},
        RawCase{"NotIcmp", Ip(Loopback, Loopback, 17, Icmp(0, 0, OurIdentifier, 7, Data32)), Kind::Ignored},
        RawCase{"EchoRequestLoopedBack", Ip(Loopback, Loopback, 1, Icmp(8, 0, OurIdentifier, 7, Data32)),
                Kind::Ignored},
        RawCase{"BadChecksum", Corrupt(Reply, 20 + 2), Kind::Ignored},
        RawCase{"CorruptDataFailsChecksum", Corrupt(Reply, 20 + 8 + 5), Kind::Ignored},
        RawCase{"NonZeroCode", Ip(Loopback, Loopback, 1, Icmp(0, 1, OurIdentifier, 7, Data32)),
                Kind::Ignored},
        RawCase{"OtherIcmpType", Ip(Loopback, Loopback, 1, Icmp(13, 0, OurIdentifier, 7, Data32)),
                Kind::Ignored},
        RawCase{"DestinationUnreachable", Unreachable, Kind::Error, 9, Loopback, 32},
        RawCase{"TimeExceededQuotingEightBytes", ErrorQuoting(11, 9, Data32, 8), Kind::Error, 9, Loopback, 0},
        RawCase{"ParameterProblem", ErrorQuoting(12, 9, Data32, 12), Kind::Error, 9, Loopback, 4},
        RawCase{"ErrorQuotingTooLittle", ErrorQuoting(3, 9, Data32, 4), Kind::Ignored},
        RawCase{"ErrorQuotingAReply", ErrorQuoting(3, 9, Data32, 40, 0), Kind::Ignored},
        RawCase{"ErrorQuotingUdp", ErrorQuoting(3, 9, Data32, 40, 8, 17), Kind::Ignored},
        RawCase{"ErrorWithBadChecksum", Corrupt(Unreachable, 20 + 2), Kind::Ignored}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IcmpPacket, DatagramSocketMessagesTakeTheirAddressFromTheSocket) {
    const Bytes reply = Icmp(0, 0, 1, 300, Data32);
    // The message holds no address at all, and Other is not used in building it, so the peer can
    // only be the argument.
    const auto decoded = IcmpPacket::decodeDatagramReply(reply, IpAddress::fromV4NetworkOrder(Other));
    EXPECT_EQ(decoded.kind, Kind::EchoReply);
    EXPECT_EQ(decoded.sequence, 300);
    EXPECT_EQ(decoded.peerAddress, IpAddress::fromV4NetworkOrder(Other));
    EXPECT_EQ(decoded.data.size(), 32U);

    // Seven bytes are one short of the ICMP header.
    EXPECT_EQ(IcmpPacket::decodeDatagramReply(Cut(reply, 7), IpAddress::fromV4NetworkOrder(Loopback)).kind,
              Kind::Ignored);
    EXPECT_EQ(
        IcmpPacket::decodeDatagramReply(Icmp(8, 0, 1, 300, Data32), IpAddress::fromV4NetworkOrder(Loopback))
            .kind,
        Kind::Ignored);

    // The error decoder is given the request that failed, beginning at its ICMP header: type 8,
    // cut here to 10 bytes of data. Nothing of the router's message surrounds it.
    const Bytes quoted = Icmp(8, 0, 1, 301, Cut(Data32, 10));
    const auto error = IcmpPacket::decodeDatagramError(quoted, IpAddress::fromV4NetworkOrder(Loopback));
    EXPECT_EQ(error.kind, Kind::Error);
    EXPECT_EQ(error.sequence, 301);
    EXPECT_EQ(error.data.size(), 10U);
    EXPECT_EQ(IcmpPacket::decodeDatagramError({}, IpAddress::fromV4NetworkOrder(Loopback)).kind,
              Kind::Ignored);
}

TEST(IcmpSequence, StepsAndDistancesWrapAt16Bits) {
    EXPECT_EQ(IcmpSequence::advance(0xFFFF, 1), 0);
    EXPECT_EQ(IcmpSequence::advance(0xFFFE, 3), 1);
    EXPECT_EQ(IcmpSequence::distance(0xFFFF, 1), 2);
    EXPECT_EQ(IcmpSequence::distance(5, 5), 0);
    // Distance counts forward only: from 5 to 4 is 65535 steps and not -1. A sequence just before
    // the first one in flight therefore looks very far ahead.
    EXPECT_EQ(IcmpSequence::distance(5, 4), 0xFFFF);
}

// Three requests in flight whose ICMP sequences cross the wrap: 0xFFFE, 0xFFFF, 0x0000, carrying
// run sequence numbers 1, 2, 3 in 32 bytes of data.
class InFlightAcrossWrap : public testing::Test {
protected:
    void SetUp() override {
        for (std::uint32_t runSequence = 1; runSequence <= 3; ++runSequence) {
            auto request = std::make_unique<EchoRequest>();
            Transport transport;
            request->Send(transport, IpAddress::fromV4NetworkOrder(Loopback), SequenceData(runSequence, 32),
                          2000);
            // Set after Send, because this Transport's send assigns no sequence. The queue is
            // filled in sending order: 0xFFFE, 0xFFFF, 0.
            request->icmpSequence = IcmpSequence::advance(0xFFFE, runSequence - 1);
            inFlight.push_back(std::move(request));
        }
    }

    // Builds what a decoder would return, without any packet bytes. Each message's data is stored
    // in kept first and taken from there, so it does not depend on the caller's temporary.
    IcmpPacket::Message Message(Kind kind, std::uint16_t sequence, const Bytes& data,
                                std::uint32_t peer = Loopback, std::uint16_t identifier = OurIdentifier) {
        kept.push_back(data);
        return {kind, identifier, sequence, IpAddress::fromV4NetworkOrder(peer), kept.back(), 0, 0, {}};
    }

    // Gives one number per request in queue order, so a single comparison shows both what finished
    // and what did not. 99 marks a request still waiting and must not be a round trip that a test
    // expects.
    std::vector<int> Codes() {
        std::vector<int> codes;
        for (const auto& request : inFlight) {
            codes.push_back(request->isFinished() ? request->Decode() : 99);
        }
        return codes;
    }

    struct Transport final : EchoTransport {
        SocketAccess open(InFlightQueue&, const IpAddress&) override { return SocketAccess::Raw; }
        // A send time of 0 makes the receive time given to apply the round trip itself: 4ms is
        // decoded as 4.
        int send(EchoRequest& request, const IpAddress&) override {
            request.sentAt = 0ns;
            return 0;
        }
        WaitOutcome wait(std::optional<std::chrono::nanoseconds>, WakeHandling) override {
            return WaitOutcome::DeadlineReached;
        }
        void wake() override {}
    };

    InFlightQueue inFlight;
    // A deque leaves its elements in place when more are added at the end, so building a further
    // message does not move the bytes of an earlier one.
    std::deque<Bytes> kept;
    const ReplyMatcher rawMatcher{IpAddress::fromV4NetworkOrder(Loopback), OurIdentifier};
    // Without an identifier the matcher compares none, as on a datagram socket the kernel chooses
    // it and delivers only the replies that belong to the socket.
    const ReplyMatcher datagramMatcher{IpAddress::fromV4NetworkOrder(Loopback), std::nullopt};
};

constexpr int Pending = 99;

TEST_F(InFlightAcrossWrap, ReplyFinishesOnlyTheRequestItAnswers) {
    // The answers come in reverse order and across the wrap, and the first request stays pending.
    // Sequence 0 has to find the third request although it is numerically the smallest.
    EXPECT_EQ(rawMatcher.apply(inFlight, Message(Kind::EchoReply, 0x0000, SequenceData(3, 32)), 4ms),
              inFlight[2].get());
    EXPECT_EQ(rawMatcher.apply(inFlight, Message(Kind::EchoReply, 0xFFFF, SequenceData(2, 32)), 6ms),
              inFlight[1].get());
    EXPECT_EQ(Codes(), (std::vector<int>{Pending, 6, 4}));
}

TEST_F(InFlightAcrossWrap, ForeignCorruptDuplicateAndStrayMessagesAreIgnored) {
    // Finishes the middle request first, so the duplicate row below has a finished one to hit.
    ASSERT_NE(rawMatcher.apply(inFlight, Message(Kind::EchoReply, 0xFFFF, SequenceData(2, 32)), 6ms),
              nullptr);
    // The valid reply for the front would be sequence 0xFFFE with data 1 in 32 bytes, and most
    // rows change one thing in it. Seen from 0xFFFE, sequence 0x0001 is 3 steps ahead, one past
    // the last of the three requests, and 0xFFFD is 65535 steps ahead, which must not be used as
    // an index. An error may quote less data than was sent, but not the 40 bytes given here.
    const struct {
        const char* name;
        IcmpPacket::Message message;
    } rows[] = {
        {"FromAnotherAddress", Message(Kind::EchoReply, 0xFFFE, SequenceData(1, 32), Other)},
        {"AnotherIdentifier", Message(Kind::EchoReply, 0xFFFE, SequenceData(1, 32), Loopback, 0x4243)},
        {"AnotherRequestsData", Message(Kind::EchoReply, 0xFFFE, SequenceData(2, 32))},
        {"ShortData", Message(Kind::EchoReply, 0xFFFE, SequenceData(1, 31))},
        {"LongData", Message(Kind::EchoReply, 0xFFFE, SequenceData(1, 33))},
        {"SequenceNotInFlight", Message(Kind::EchoReply, 0x0001, SequenceData(1, 32))},
        {"SequenceBeforeTheFront", Message(Kind::EchoReply, 0xFFFD, SequenceData(1, 32))},
        {"DuplicateOfAFinishedRequest", Message(Kind::EchoReply, 0xFFFF, SequenceData(2, 32))},
        {"ErrorQuotingOtherData", Message(Kind::Error, 0xFFFE, SequenceData(5, 8))},
        {"ErrorQuotingMoreThanWasSent", Message(Kind::Error, 0xFFFE, SequenceData(1, 40))},
        {"ErrorForAnotherDestination", Message(Kind::Error, 0xFFFE, SequenceData(1, 8), Other)},
        {"Ignored", Message(Kind::Ignored, 0xFFFE, SequenceData(1, 32))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rawMatcher.apply(inFlight, row.message, 9ms), nullptr);
    }
    // The 6 is still the first answer's time. A duplicate taken at 9ms would have changed it.
    EXPECT_EQ(Codes(), (std::vector<int>{Pending, 6, Pending}));
}

TEST_F(InFlightAcrossWrap, ErrorCarryingALaterRequestFailsThatOneAndNotTheFront) {
    // The error quotes 8 of the 32 data bytes, and a matching beginning is enough. A reply has to
    // match in full length, as the short and long rows above show.
    EXPECT_EQ(rawMatcher.apply(inFlight, Message(Kind::Error, 0x0000, SequenceData(3, 8)), 3ms),
              inFlight[2].get());
    EXPECT_EQ(rawMatcher.apply(inFlight, Message(Kind::Error, 0xFFFF, {}), 3ms), inFlight[1].get())
        << "an error quoting only the ICMP header matches by sequence alone";
    EXPECT_EQ(Codes(), (std::vector<int>{Pending, -2, -2}));
}

TEST_F(InFlightAcrossWrap, DatagramSocketLeavesTheIdentifierToTheKernel) {
    // Identifier 77 belongs to no request here. The raw matcher would turn the same message away.
    EXPECT_NE(datagramMatcher.apply(inFlight,
                                    Message(Kind::EchoReply, 0xFFFE, SequenceData(1, 32), Loopback, 77), 1ms),
              nullptr);
    EXPECT_EQ(Codes(), (std::vector<int>{1, Pending, Pending}));
}

TEST_F(InFlightAcrossWrap, ReplyAfterThePlatformTimeoutIsATimeout) {
    // One millisecond over the 2000 given to Send. The message still matches and finishes its
    // request, so apply returns it, but the result is -1 instead of a round trip.
    ASSERT_NE(rawMatcher.apply(inFlight, Message(Kind::EchoReply, 0xFFFE, SequenceData(1, 32)), 2001ms),
              nullptr);
    EXPECT_EQ(Codes(), (std::vector<int>{-1, Pending, Pending}));
}

} // namespace

namespace {

// The error names its cause and the router that sent it, and the request it fails keeps both.
TEST(IcmpPacket, ErrorCarriesItsCauseAndReporterToTheRequest) {
    const IcmpPacket::Message message = IcmpPacket::decodeRawPacket(Unreachable);
    ASSERT_EQ(message.kind, Kind::Error);
    EXPECT_EQ(message.errorType, 3);
    EXPECT_EQ(message.errorCode, 1);
    EXPECT_EQ(message.reporterAddress.toString(), "127.0.0.254");

    InFlightQueue inFlight;
    auto request = std::make_unique<EchoRequest>();
    request->icmpSequence = 9;
    // The send has to assign sequence 9, the one Unreachable quotes, and the request below must
    // carry Data32, because the quoted data is compared as well.
    struct Transport final : EchoTransport {
        SocketAccess open(InFlightQueue&, const IpAddress&) override { return SocketAccess::Raw; }
        int send(EchoRequest& sent, const IpAddress&) override {
            sent.sentAt = 0ns;
            sent.icmpSequence = 9;
            return 0;
        }
        WaitOutcome wait(std::optional<std::chrono::nanoseconds>, WakeHandling) override {
            return WaitOutcome::DeadlineReached;
        }
        void wake() override {}
    } transport;
    request->Send(transport, IpAddress::fromV4NetworkOrder(Loopback), Data32, 2000);
    inFlight.push_back(std::move(request));
    const ReplyMatcher matcher{IpAddress::fromV4NetworkOrder(Loopback), OurIdentifier};
    // The request was moved into the queue, so from here on it is reached through inFlight[0]; the
    // local pointer is empty.
    ASSERT_EQ(matcher.apply(inFlight, message, 5ms), inFlight[0].get());
    EXPECT_EQ(inFlight[0]->Decode(), ResultCode::Failed);
    EXPECT_EQ(inFlight[0]->failureCause(), FailureCause::HostUnreachable);
    EXPECT_EQ(inFlight[0]->reporterAddress().toString(), "127.0.0.254");
}

// A router's error as a raw socket reads it: type, code and the header's last four bytes (where
// fragmentation needed carries the next hop's MTU), quoting our request of sequence 9 whole.
Bytes RouterError(std::uint8_t type, std::uint8_t code, std::uint16_t unused, std::uint16_t nextHopMtu) {
    const Bytes request = Ip(0x0100007F, Loopback, 1, Icmp(8, 0, OurIdentifier, 9, Data32));
    // The two 16-bit values go where an echo has its identifier and sequence. A next hop MTU of
    // 1400 thus stands in bytes 6 and 7, the lower half of the four bytes.
    return Ip(0xFE00007F, 0x0100007F, 1, Icmp(type, code, unused, nextHopMtu, request));
}

struct AnswerCase {
    const char* name;
    Bytes packet;
    AnswerKind answer;
    FailureCause cause;
    std::uint32_t mtu;
    friend void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }
};

class RouterAnswer : public testing::TestWithParam<AnswerCase> {};

// What a router said reaches the request it quotes as its answer, timed by its receive stamp; the
// code stays -2 with its cause, as the window counts it.
TEST_P(RouterAnswer, ReachesTheRequestWithItsKindRoundTripAndMtu) {
    const AnswerCase& row = GetParam();
    const IcmpPacket::Message message = IcmpPacket::decodeRawPacket(row.packet);
    ASSERT_EQ(message.kind, Kind::Error);
    EXPECT_EQ(message.mtu, row.mtu);

    struct Transport final : EchoTransport {
        SocketAccess open(InFlightQueue&, const IpAddress&) override { return SocketAccess::Raw; }
        int send(EchoRequest& sent, const IpAddress&) override {
            // The send time is not 0 here, so a receive time mistaken for a duration would be 1 ms
            // too long and fail the check on answerMicroseconds.
            sent.sentAt = 1ms;
            sent.icmpSequence = 9;
            return 0;
        }
        WaitOutcome wait(std::optional<std::chrono::nanoseconds>, WakeHandling) override {
            return WaitOutcome::DeadlineReached;
        }
        void wake() override {}
    } transport;
    InFlightQueue inFlight;
    inFlight.push_back(std::make_unique<EchoRequest>());
    // The reference is to the request itself, which the queue holds by pointer, so it stays valid
    // while the request is in the queue.
    EchoRequest& request = *inFlight.front();
    request.Send(transport, IpAddress::fromV4NetworkOrder(Loopback), Data32, 2000);
    const ReplyMatcher matcher{IpAddress::fromV4NetworkOrder(Loopback), OurIdentifier};
    // Received 4,321,999 ns after the send. The expected 4321 microseconds show that the rest is
    // cut off; rounding would give 4322.
    ASSERT_EQ(matcher.apply(inFlight, message, 1ms + 4'321'999ns), &request);
    EXPECT_EQ(request.Decode(), ResultCode::Failed);
    // The round trip stays -1 because no echo reply came. The time the router took is kept apart
    // in answerMicroseconds, so it cannot be counted as a reply from the destination.
    EXPECT_EQ(request.roundTripMicroseconds(), -1);
    EXPECT_EQ(request.failureCause(), row.cause);
    EXPECT_EQ(request.reporterAddress().toString(), "127.0.0.254");
    EXPECT_EQ(request.answerKind(), row.answer);
    EXPECT_EQ(request.answerMicroseconds(), 4321);
    EXPECT_EQ(request.mtu(), row.mtu);
}

// Types 11 and 3 appear with two codes each, because the type alone does not decide. 11/0 is a hop
// limit that ran out on the way, while 11/1 is a failed reassembly and counts as a plain failure.
// The 1400 in the 3/1 row must come out as 0, as that field is an MTU only with code 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterAnswer,
    testing::Values(AnswerCase{"TimeExceededInTransit", RouterError(11, 0, 0, 0), AnswerKind::TimeExceeded,
                               FailureCause::TtlExceeded, 0},
                    AnswerCase{"FragmentationNeededWithMtu", RouterError(3, 4, 0, 1400),
                               AnswerKind::PacketTooBig, FailureCause::PacketTooBig, 1400},
                    // RFC 1191 routers' predecessors leave the field 0.
                    AnswerCase{"FragmentationNeededWithoutMtu", RouterError(3, 4, 0, 0),
                               AnswerKind::PacketTooBig, FailureCause::PacketTooBig, 0},
                    // The same header bytes in any other error are no MTU.
                    AnswerCase{"HostUnreachableCarriesNoMtu", RouterError(3, 1, 0, 1400), AnswerKind::Failed,
                               FailureCause::HostUnreachable, 0},
                    AnswerCase{"ReassemblyTimeExceededIsAFailure", RouterError(11, 1, 0, 0),
                               AnswerKind::Failed, FailureCause::Other, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailureCause, IcmpTypesAndCodesAndSendErrorsNameTheirCause) {
    using Family = IpAddress::Family;
    struct Case {
        const char* name;
        FailureCause cause;
        FailureCause expected;
    };
    // The same numbers mean different things in the two families, so the family has to be passed:
    // 3/0 is an unreachable network in IPv4 and an exceeded hop limit in IPv6. Pairs without a
    // cause of their own, and errno values such as EINVAL, must come out as Other.
    const Case cases[] = {
        {"V4NetUnreachable", failureCauseOfIcmp(Family::V4, 3, 0), FailureCause::NetworkUnreachable},
        {"V4HostUnreachable", failureCauseOfIcmp(Family::V4, 3, 1), FailureCause::HostUnreachable},
        {"V4PortUnreachable", failureCauseOfIcmp(Family::V4, 3, 3), FailureCause::Other},
        {"V4FragmentationNeeded", failureCauseOfIcmp(Family::V4, 3, 4), FailureCause::PacketTooBig},
        {"V4AdministrativelyProhibited", failureCauseOfIcmp(Family::V4, 3, 13), FailureCause::Prohibited},
        {"V4TtlExceeded", failureCauseOfIcmp(Family::V4, 11, 0), FailureCause::TtlExceeded},
        {"V4ReassemblyTimeExceeded", failureCauseOfIcmp(Family::V4, 11, 1), FailureCause::Other},
        {"V6NoRoute", failureCauseOfIcmp(Family::V6, 1, 0), FailureCause::NetworkUnreachable},
        {"V6Prohibited", failureCauseOfIcmp(Family::V6, 1, 1), FailureCause::Prohibited},
        {"V6AddressUnreachable", failureCauseOfIcmp(Family::V6, 1, 3), FailureCause::HostUnreachable},
        {"V6RejectRoute", failureCauseOfIcmp(Family::V6, 1, 6), FailureCause::Prohibited},
        {"V6PacketTooBig", failureCauseOfIcmp(Family::V6, 2, 0), FailureCause::PacketTooBig},
        {"V6HopLimitExceeded", failureCauseOfIcmp(Family::V6, 3, 0), FailureCause::TtlExceeded},
        {"V6ParameterProblem", failureCauseOfIcmp(Family::V6, 4, 0), FailureCause::Other},
        {"SendUnreachableRoute", failureCauseOfSendError(EHOSTUNREACH), FailureCause::HostUnreachable},
        {"SendNoRoute", failureCauseOfSendError(ENETUNREACH), FailureCause::NetworkUnreachable},
        {"SendProhibitRoute", failureCauseOfSendError(EACCES), FailureCause::Prohibited},
        {"SendTooLarge", failureCauseOfSendError(EMSGSIZE), FailureCause::PacketTooBig},
        {"SendOther", failureCauseOfSendError(EINVAL), FailureCause::Other},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.cause, row.expected);
    }
}

} // namespace
