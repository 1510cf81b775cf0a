// ICMPv6 echo messages as bytes: what the raw and datagram sockets read, well-formed and not.
#include "engine/IcmpPacket.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using Kind = IcmpPacket::Message::Kind;

// Both bytes are 0x42, so the identifier reads the same in either byte order. A swapped read shows
// only in the sequence numbers and in the encoding test's 0x1234.
constexpr std::uint16_t OurIdentifier = 0x4242;

IpAddress V6(std::uint8_t last, std::uint32_t scopeId = 0) {
    // 2001:db8::<last>
    return IpAddress::fromV6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last}, scopeId);
}

// Host is where the quoted requests went and Router is the sender handed to the decoder. They must
// differ, or the tests could not tell which of the two ended up in peerAddress.
const IpAddress Host = V6(2);
const IpAddress Router = V6(0xfe);

// Writes the high byte first, as network headers want it. The vector is not grown here, so bytes
// at and at + 1 must already exist.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::byte>(value >> 8);
    bytes[at + 1] = static_cast<std::byte>(value & 0xFF);
}

// The run sequence number goes in lowest byte first: 7 gives 07 00 00 00 and then zeros. A size
// below 4 cuts the number short, and 0 gives empty data.
Bytes SequenceData(std::uint32_t runSequence, std::size_t size) {
    Bytes data(size, std::byte{0});
    for (std::size_t index = 0; index < std::min<std::size_t>(size, 4); ++index) {
        data[index] = static_cast<std::byte>((runSequence >> (8 * index)) & 0xFF);
    }
    return data;
}

// The checksum stays 0: on these sockets the kernel checks it before the program reads anything.
Bytes Icmp6(std::uint8_t type, std::uint8_t code, std::uint16_t identifier, std::uint16_t sequence,
            const Bytes& body) {
    // The 8 header bytes are type, code, checksum (2 and 3), identifier (4 and 5) and sequence (6
    // and 7). Errors use the same layout, so for them the last two arguments are simply the four
    // bytes after the checksum.
    Bytes message(8, std::byte{0});
    message[0] = static_cast<std::byte>(type);
    message[1] = static_cast<std::byte>(code);
    Put16(message, 4, identifier);
    Put16(message, 6, sequence);
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

// An IPv6 header from ::1 to destination, then the payload (which may begin with extension headers).
Bytes Ip6(const IpAddress& destination, std::uint8_t nextHeader, const Bytes& payload) {
    Bytes packet(40, std::byte{0});
    packet[0] = std::byte{0x60};
    // The IPv6 payload length leaves out the 40 header bytes: a 40-byte request is entered as 40,
    // not 80. Extension headers do count, because they are part of payload.
    Put16(packet, 4, static_cast<std::uint16_t>(payload.size()));
    packet[6] = static_cast<std::byte>(nextHeader);
    packet[7] = std::byte{64};
    packet[23] = std::byte{1};
    // Bytes 24 to 39 are the destination. For an error this is where the expected peer address has
    // to come from, since the caller hands over only the reporting router's address.
    for (std::size_t index = 0; index < 16; ++index) {
        packet[24 + index] = static_cast<std::byte>(destination.bytes()[index]);
    }
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// An 8-byte extension header (fragment, or options of length 0) leading to nextHeader.
Bytes Extension(std::uint8_t nextHeader, const Bytes& rest, std::uint16_t fragmentOffsetField = 0) {
    // Byte 1 stays 0, which an options header reads as a total length of 8 bytes. Bytes 2 and 3
    // are the fragment field: the upper 13 bits are the offset in units of 8 bytes, the lowest bit
    // says more fragments follow. So 0x0001 is a first fragment and 0x0008 one that starts 8 bytes
    // in.
    Bytes header(8, std::byte{0});
    header[0] = static_cast<std::byte>(nextHeader);
    Put16(header, 2, fragmentOffsetField);
    header.insert(header.end(), rest.begin(), rest.end());
    return header;
}

// Constants at namespace scope are initialised in the order they are defined, so Data32 has to
// stay above Request, which copies it.
const Bytes Data32 = SequenceData(7, 32);
const Bytes Request = Icmp6(128, 0, OurIdentifier, 9, Data32);

// The default of 1232 is what fits the smallest IPv6 MTU: 1280 less 40 for the IPv6 header and 8
// for the ICMPv6 header. The min matters because resize would otherwise pad a shorter packet with
// zeros.
Bytes ErrorQuoting(std::uint8_t type, const Bytes& quotedPacket, std::size_t quotedBytes = 1232) {
    Bytes quoted = quotedPacket;
    quoted.resize(std::min(quoted.size(), quotedBytes));
    return Icmp6(type, 0, 0, 0, quoted);
}

// Rows that expect Ignored leave the last three fields at their defaults, which the test does not
// compare. PrintTo makes gtest show the row's name instead of its bytes.
struct Raw6Case {
    const char* name;
    Bytes message;
    Kind kind;
    std::uint16_t sequence = 0;
    IpAddress peer = {};
    std::size_t dataSize = 0;
    friend void PrintTo(const Raw6Case& row, std::ostream* out) { *out << row.name; }
};

class Raw6Decode : public testing::TestWithParam<Raw6Case> {};

TEST_P(Raw6Decode, ReadsOrIgnores) {
    const Raw6Case& row = GetParam();
    // A raw ICMPv6 socket delivers the message without its IPv6 header, so the sender has to be
    // passed in beside the bytes.
    const IcmpPacket::Message message = IcmpPacket::decodeRawIcmp6(row.message, Router);
    ASSERT_EQ(message.kind, row.kind);
    if (row.kind != Kind::Ignored) {
        EXPECT_EQ(message.sequence, row.sequence);
        // ErrorQuoting leaves the outer identifier and sequence 0, so for errors these values can
        // only have been read from the quoted request.
        EXPECT_EQ(message.identifier, OurIdentifier);
        EXPECT_EQ(message.peerAddress, row.peer);
        EXPECT_EQ(message.data.size(), row.dataSize);
    }
}

Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The 48 and 47 byte rows sit on either side of the limit: 40 bytes of IPv6 header plus 8 of
// ICMPv6 header are just enough to read the sequence. In the later fragment and behind next header
// 99 the bytes still look like a request, so those rows fail if the decoder skips ahead without
// checking the header. The quote without an IPv6 header is 40 bytes long, enough for one, but
// begins with 0x80, whose version is 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Raw6Decode,
    testing::Values(
        // A reply's source is the socket address it came from (here the "router" argument).
        Raw6Case{"EchoReply", Icmp6(129, 0, OurIdentifier, 7, Data32), Kind::EchoReply, 7, Router, 32},
        Raw6Case{"EchoReplyWithoutData", Icmp6(129, 0, OurIdentifier, 7, {}), Kind::EchoReply, 7, Router, 0},
        Raw6Case{"EchoReplyWithCode", Icmp6(129, 1, OurIdentifier, 7, Data32), Kind::Ignored},
        Raw6Case{"Empty", {}, Kind::Ignored},
        Raw6Case{"TruncatedHeader", Cut(Icmp6(129, 0, OurIdentifier, 7, Data32), 7), Kind::Ignored},
        Raw6Case{"EchoRequestLoopedBack", Request, Kind::Ignored},
        Raw6Case{"V4EchoReplyType", Icmp6(0, 0, OurIdentifier, 7, Data32), Kind::Ignored},
        Raw6Case{"NeighbourSolicitation", Icmp6(135, 0, 0, 0, Bytes(16)), Kind::Ignored},
        // Errors name the destination the quoted request went to, whoever sent them.
        Raw6Case{"DestinationUnreachable", ErrorQuoting(1, Ip6(Host, 58, Request)), Kind::Error, 9, Host, 32},
        Raw6Case{"PacketTooBig", ErrorQuoting(2, Ip6(Host, 58, Request)), Kind::Error, 9, Host, 32},
        Raw6Case{"TimeExceeded", ErrorQuoting(3, Ip6(Host, 58, Request)), Kind::Error, 9, Host, 32},
        Raw6Case{"ParameterProblem", ErrorQuoting(4, Ip6(Host, 58, Request)), Kind::Error, 9, Host, 32},
        Raw6Case{"ErrorQuotingTheHeaderOnly", ErrorQuoting(1, Ip6(Host, 58, Request), 48), Kind::Error, 9,
                 Host, 0},
        Raw6Case{"ErrorQuotingTooLittle", ErrorQuoting(1, Ip6(Host, 58, Request), 47), Kind::Ignored},
        Raw6Case{"ErrorQuotingNoIpv6Header", ErrorQuoting(1, Request), Kind::Ignored},
        Raw6Case{"ErrorQuotingAReply",
                 ErrorQuoting(1, Ip6(Host, 58, Icmp6(129, 0, OurIdentifier, 9, Data32))), Kind::Ignored},
        Raw6Case{"ErrorQuotingUdp", ErrorQuoting(1, Ip6(Host, 17, Request)), Kind::Ignored},
        Raw6Case{"ErrorQuotingFirstFragment", ErrorQuoting(2, Ip6(Host, 44, Extension(58, Request, 0x0001))),
                 Kind::Error, 9, Host, 32},
        Raw6Case{"ErrorQuotingLaterFragment", ErrorQuoting(2, Ip6(Host, 44, Extension(58, Request, 0x0008))),
                 Kind::Ignored},
        Raw6Case{"ErrorQuotingDestinationOptions", ErrorQuoting(4, Ip6(Host, 60, Extension(58, Request))),
                 Kind::Error, 9, Host, 32},
        Raw6Case{"ErrorQuotingUnknownExtension", ErrorQuoting(4, Ip6(Host, 99, Extension(58, Request))),
                 Kind::Ignored},
        Raw6Case{"OtherErrorType", ErrorQuoting(5, Ip6(Host, 58, Request)), Kind::Ignored}),
    [](const auto& info) { return std::string(info.param.name); });

// Packet too big names the link's MTU in the 32 bits after the checksum; no other error has one.
TEST(Icmp6Packet, PacketTooBigCarriesItsMtuAndNoOtherErrorDoes) {
    const Bytes quoted = Ip6(Host, 58, Request);
    // The two 16-bit arguments together form the 32-bit field: 0x0001 and 0x1170 make 0x00011170,
    // which is 70000. A decoder that read just the lower half would report 4464.
    const struct {
        const char* name;
        Bytes message;
        std::uint32_t mtu;
    } rows[] = {
        {"PacketTooBig1280", Icmp6(2, 0, 0, 1280, quoted), 1280},
        {"PacketTooBigJumbo", Icmp6(2, 0, 0x0001, 0x1170, quoted), 70000},
        {"TimeExceededWithTheSameBytes", Icmp6(3, 0, 0, 1280, quoted), 0},
        {"UnreachableWithTheSameBytes", Icmp6(1, 3, 0, 1280, quoted), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const IcmpPacket::Message message = IcmpPacket::decodeRawIcmp6(row.message, Router);
        ASSERT_EQ(message.kind, Kind::Error);
        // The outer header has 1280 or 0x1170 where an echo message has its sequence, so 9 proves
        // that the quoted request was read.
        EXPECT_EQ(message.sequence, 9);
        EXPECT_EQ(message.reporterAddress, Router);
        EXPECT_EQ(message.mtu, row.mtu);
    }
}

TEST(Icmp6Packet, DatagramSocketTellsTheFamilyByTheAddress) {
    // The identifier 1 is not OurIdentifier and is not checked here. Sequence 300 is 0x012C, so
    // both of its bytes have to be read in the right order.
    const Bytes reply = Icmp6(129, 0, 1, 300, Data32);
    const auto decoded = IcmpPacket::decodeDatagramReply(reply, Host);
    EXPECT_EQ(decoded.kind, Kind::EchoReply);
    EXPECT_EQ(decoded.sequence, 300);
    EXPECT_EQ(decoded.peerAddress, Host);
    EXPECT_EQ(decoded.data.size(), 32U);
    // An IPv4 echo reply type from an IPv6 peer, and the other way round, is no reply.
    EXPECT_EQ(IcmpPacket::decodeDatagramReply(Icmp6(0, 0, 1, 300, Data32), Host).kind, Kind::Ignored);
    // These are the bytes accepted above, so the address family alone turns the reply away.
    EXPECT_EQ(IcmpPacket::decodeDatagramReply(reply, IpAddress::fromV4({127, 0, 0, 1})).kind, Kind::Ignored);

    // Here the input is the request that failed, starting at its own ICMPv6 header, with no error
    // message or IPv6 header around it. Its type is therefore 128, and type 8 with an IPv6 address
    // is ignored below.
    const auto error = IcmpPacket::decodeDatagramError(Icmp6(128, 0, 1, 301, Cut(Data32, 10)), Host);
    EXPECT_EQ(error.kind, Kind::Error);
    EXPECT_EQ(error.sequence, 301);
    EXPECT_EQ(error.data.size(), 10U);
    EXPECT_EQ(IcmpPacket::decodeDatagramError(Icmp6(8, 0, 1, 301, Data32), Host).kind, Kind::Ignored);
}

TEST(Icmp6Packet, EncodedRequestLeavesTheChecksumToTheKernel) {
    std::vector<std::byte> packet;
    IcmpPacket::encodeEchoRequest(packet, 0x1234, 0xFFFF, Data32, IpAddress::Family::V6);
    ASSERT_EQ(packet.size(), 40U);
    // Icmp6 leaves bytes 2 and 3 zero, so comparing whole packets also proves that the encoder
    // wrote no checksum for this family.
    EXPECT_EQ(packet, Icmp6(128, 0, 0x1234, 0xFFFF, Data32));
}

} // namespace
