/*
 * Encodes ICMP echo requests and decodes replies and errors for IPv4 and IPv6, working on bytes
 * alone. The decoders check lengths before they read fields, and input they reject leaves the
 * message's kind at its default. Accepted replies and errors both pass through echoMessage; for an
 * error, the identifier, sequence and data are those of the quoted request. A message's data is a
 * view into the caller's bytes, which must outlive it.
 */
#include "engine/IcmpPacket.h"

#include <algorithm>
#include <array>

namespace IcmpPacket {
namespace {

constexpr std::size_t MinimumIpHeaderSize = 20;
constexpr std::uint8_t IcmpProtocol = 1;
constexpr std::size_t V6HeaderSize = 40;
constexpr std::uint8_t V6HopByHopHeader = 0;
constexpr std::uint8_t V6RoutingHeader = 43;
constexpr std::uint8_t V6FragmentHeader = 44;
constexpr std::uint8_t Icmp6Protocol = 58;
constexpr std::uint8_t V6DestinationOptionsHeader = 60;

// Without a bounds check, here and in the readers built on it: the caller must have checked the
// size.
std::uint8_t byteAt(std::span<const std::byte> bytes, std::size_t index) {
    return static_cast<std::uint8_t>(bytes[index]);
}

std::uint16_t bigEndian16(std::span<const std::byte> bytes, std::size_t index) {
    return static_cast<std::uint16_t>((byteAt(bytes, index) << 8) | byteAt(bytes, index + 1));
}

std::uint32_t bigEndian32(std::span<const std::byte> bytes, std::size_t index) {
    return (std::uint32_t{bigEndian16(bytes, index)} << 16) | bigEndian16(bytes, index + 2);
}

IpAddress v4AddressAt(std::span<const std::byte> bytes, std::size_t index) {
    std::array<std::uint8_t, IpAddress::V4Size> address{};
    for (std::size_t offset = 0; offset < address.size(); ++offset) {
        address[offset] = byteAt(bytes, index + offset);
    }
    return IpAddress::fromV4(address);
}

// The IP header length when bytes start with a plausible IPv4 header, else 0.
std::size_t ipHeaderLength(std::span<const std::byte> bytes) {
    if (bytes.size() < MinimumIpHeaderSize || (byteAt(bytes, 0) >> 4) != 4) {
        return 0;
    }
    // The low four bits count 4-byte words: a first byte of 0x45 means version 4 and 5 words, 20
    // bytes.
    const std::size_t length = static_cast<std::size_t>(byteAt(bytes, 0) & 0x0F) * 4;
    if (length < MinimumIpHeaderSize || length > bytes.size()) {
        return 0;
    }
    return length;
}

// The datagram as far as its IP total length says, so that link padding never counts as data;
// empty when fewer bytes came than the header announces (a truncated read).
std::span<const std::byte> trimToTotalLength(std::span<const std::byte> packet) {
    // Reads bytes 2 and 3 unchecked, so ipHeaderLength must have accepted the packet first.
    const std::size_t totalLength = bigEndian16(packet, 2);
    if (totalLength < MinimumIpHeaderSize || totalLength > packet.size()) {
        return {};
    }
    return packet.first(totalLength);
}

// The identifier, sequence and data of an echo message whose header the caller has checked.
Message echoMessage(Message::Kind kind, std::span<const std::byte> echo, const IpAddress& peerAddress) {
    Message message;
    message.kind = kind;
    message.identifier = bigEndian16(echo, 4);
    message.sequence = bigEndian16(echo, 6);
    message.peerAddress = peerAddress;
    message.data = echo.subspan(HeaderSize);
    return message;
}

// The destination's family selects the request type to expect. A quote may be cut short, so the
// data can be less than what was sent.
Message decodeQuotedRequest(std::span<const std::byte> quoted, const IpAddress& destinationAddress) {
    const std::uint8_t requestType =
        destinationAddress.family() == IpAddress::Family::V6 ? V6EchoRequestType : EchoRequestType;
    if (quoted.size() < HeaderSize || byteAt(quoted, 0) != requestType) {
        return {};
    }
    return echoMessage(Message::Kind::Error, quoted, destinationAddress);
}

} // namespace

// Adds big-endian words and complements the folded sum. Bytes 08 00 12 34 00 01 add up to 0x1A35
// and give 0xE5CA. Over a message that includes its own correct checksum the result is 0.
std::uint16_t internetChecksum(std::span<const std::byte> bytes) {
    std::uint32_t sum = 0;
    std::size_t index = 0;
    for (; index + 1 < bytes.size(); index += 2) {
        sum += bigEndian16(bytes, index);
    }
    // An odd last byte counts as the high half of a word padded with zero: 0xAB adds 0xAB00.
    if (index < bytes.size()) {
        sum += static_cast<std::uint32_t>(byteAt(bytes, index)) << 8;
    }
    // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// Sets two data bytes so that data, identifier and sequence together add up to BalancedSum, which
// keeps the checksum the same from one sequence to the next. Data that is too short is left
// unchanged.
void balanceChecksum(std::span<std::byte> data, std::uint16_t identifier, std::uint16_t sequence) {
    if (data.size() < MinimumBalancedData) {
        return;
    }
    // Cleared first, or a value left from an earlier call would enter the sum.
    data[ChecksumBalanceOffset] = std::byte{0};
    data[ChecksumBalanceOffset + 1] = std::byte{0};
    // internetChecksum is the complement of the sum; the sum with the identifier and sequence words
    // beside it.
    std::uint32_t sum = static_cast<std::uint16_t>(~internetChecksum(data) & 0xFFFF);
    sum += identifier;
    // One fold is enough after adding two 16-bit values: the most they give is 0x1FFFE, which
    // folds to 0xFFFF.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum += sequence;
    sum = (sum & 0xFFFF) + (sum >> 16);
    // sum + ~sum is 0xFFFF, a zero; adding BalancedSum to that zero gives BalancedSum, never 0.
    sum = static_cast<std::uint16_t>(~sum & 0xFFFF) + std::uint32_t{BalancedSum};
    // For a sum of 0x1A35 the bytes hold 0xE5CA plus BalancedSum; together that is 0xFFFF plus
    // BalancedSum, which folds to BalancedSum.
    sum = (sum & 0xFFFF) + (sum >> 16);
    data[ChecksumBalanceOffset] = static_cast<std::byte>(sum >> 8);
    data[ChecksumBalanceOffset + 1] = static_cast<std::byte>(sum & 0xFF);
}

void encodeEchoRequest(std::vector<std::byte>& out, std::uint16_t identifier, std::uint16_t sequence,
                       std::span<const std::byte> data, IpAddress::Family family) {
    // Also zeroes the code and the checksum field, which must be 0 while the checksum is computed.
    // data must not point into out, which is overwritten here.
    out.assign(HeaderSize + data.size(), std::byte{0});
    const bool v6 = family == IpAddress::Family::V6;
    out[0] = std::byte{v6 ? V6EchoRequestType : EchoRequestType};
    out[4] = static_cast<std::byte>(identifier >> 8);
    out[5] = static_cast<std::byte>(identifier & 0xFF);
    out[6] = static_cast<std::byte>(sequence >> 8);
    out[7] = static_cast<std::byte>(sequence & 0xFF);
    std::copy(data.begin(), data.end(), out.begin() + HeaderSize);
    // The ICMPv6 checksum also covers the IP addresses, which are not known here; the field stays
    // 0.
    if (v6) {
        return;
    }
    // Comes last, since a later change to header or data would make it wrong.
    const std::uint16_t checksum = internetChecksum(out);
    out[2] = static_cast<std::byte>(checksum >> 8);
    out[3] = static_cast<std::byte>(checksum & 0xFF);
}

Message decodeRawPacket(std::span<const std::byte> packet) {
    const std::size_t ipLength = ipHeaderLength(packet);
    // A nonzero header length also means that at least 20 bytes are there, so the fixed header
    // fields can be read.
    if (ipLength == 0 || byteAt(packet, 9) != IcmpProtocol) {
        return {};
    }
    const auto datagram = trimToTotalLength(packet);
    if (datagram.empty() || datagram.size() < ipLength + HeaderSize) {
        return {};
    }
    const auto icmp = datagram.subspan(ipLength);
    // Relies on the trimming above: padding after the datagram would be summed as well.
    if (internetChecksum(icmp) != 0) {
        return {};
    }
    const std::uint8_t type = byteAt(icmp, 0);
    if (type == EchoReplyType) {
        if (byteAt(icmp, 1) != 0) {
            return {};
        }
        return echoMessage(Message::Kind::EchoReply, icmp, v4AddressAt(datagram, 12));
    }
    // Other types are dropped, such as an echo request that a raw socket sees on loopback.
    if (type != DestinationUnreachableType && type != TimeExceededType && type != ParameterProblemType) {
        return {};
    }
    // An ICMP error quotes the offending datagram: its IP header and at least 8 bytes after it.
    const auto quoted = icmp.subspan(HeaderSize);
    // The quoted datagram is not trimmed to its total length: an error may quote just the start of
    // it, and trimToTotalLength would reject that.
    const std::size_t innerIpLength = ipHeaderLength(quoted);
    if (innerIpLength == 0 || byteAt(quoted, 9) != IcmpProtocol) {
        return {};
    }
    // Offset 16 of the quoted header is the address the request went to; offset 12 of the outer
    // header, below, is the host that reported the error.
    Message message = decodeQuotedRequest(quoted.subspan(innerIpLength), v4AddressAt(quoted, 16));
    // Set even when the quote is not an echo request; kind then still has its default value.
    message.errorType = type;
    message.errorCode = byteAt(icmp, 1);
    message.reporterAddress = v4AddressAt(datagram, 12);
    // RFC 1191: fragmentation needed carries the next hop's MTU in the header's last two bytes.
    if (type == DestinationUnreachableType && message.errorCode == FragmentationNeededCode) {
        message.mtu = bigEndian16(icmp, 6);
    }
    return message;
}

// No IP header comes with the message, so the source is an argument. The checksum is not tested:
// it also covers the local address, which is not passed in.
Message decodeRawIcmp6(std::span<const std::byte> icmp, const IpAddress& sourceAddress) {
    if (icmp.size() < HeaderSize) {
        return {};
    }
    const std::uint8_t type = byteAt(icmp, 0);
    if (type == V6EchoReplyType) {
        return decodeDatagramReply(icmp, sourceAddress);
    }
    // The four ICMPv6 error types are consecutive, so a range check covers them.
    if (type < V6DestinationUnreachableType || type > V6ParameterProblemType) {
        return {};
    }
    const auto quoted = icmp.subspan(HeaderSize);
    if (quoted.size() < V6HeaderSize || (byteAt(quoted, 0) >> 4) != 6) {
        return {};
    }
    std::array<std::uint8_t, IpAddress::V6Size> destination{};
    for (std::size_t index = 0; index < destination.size(); ++index) {
        destination[index] = byteAt(quoted, 24 + index);
    }
    // Skip the extension headers a request of ours can carry; a fragment header is there when
    // the request was larger than the link, and only the first fragment holds the ICMPv6 header.
    std::uint8_t nextHeader = byteAt(quoted, 6);
    std::size_t offset = V6HeaderSize;
    // Each round steps over one header, at most eight. With a single fragment header, offset goes
    // from 40 to 48, where the ICMPv6 header starts.
    for (int headers = 0; nextHeader != Icmp6Protocol && headers < 8; ++headers) {
        if (offset + 8 > quoted.size()) {
            return {};
        }
        std::size_t length = 0;
        if (nextHeader == V6FragmentHeader) {
            // The mask keeps the 13 offset bits and ignores the more-fragments flag: 0x0001 is a
            // first fragment and passes, 0x0008 is a later one and is rejected.
            if ((bigEndian16(quoted, offset + 2) & 0xFFF8) != 0) {
                return {};
            }
            length = 8;
        } else if (nextHeader == V6HopByHopHeader || nextHeader == V6RoutingHeader ||
                   nextHeader == V6DestinationOptionsHeader) {
            // The length byte counts 8-byte units beyond the first: 0 means 8 bytes, 1 means 16.
            length = (static_cast<std::size_t>(byteAt(quoted, offset + 1)) + 1) * 8;
        } else {
            return {};
        }
        // Must be read before offset moves on, as it lies in the header being skipped.
        nextHeader = byteAt(quoted, offset);
        offset += length;
    }
    // Catches a chain longer than eight headers, and a last header whose length runs past the
    // quote, which would put subspan out of range.
    if (nextHeader != Icmp6Protocol || offset > quoted.size()) {
        return {};
    }
    // An IPv6 header carries no scope, so the destination takes that of the address the error came
    // from.
    Message message =
        decodeQuotedRequest(quoted.subspan(offset), IpAddress::fromV6(destination, sourceAddress.scopeId()));
    message.errorType = type;
    message.errorCode = byteAt(icmp, 1);
    message.reporterAddress = sourceAddress;
    if (type == V6PacketTooBigType) {
        message.mtu = bigEndian32(icmp, 4);
    }
    return message;
}

// Also used by decodeRawIcmp6. The source's family selects the reply type, and bytes must start at
// the ICMP header.
Message decodeDatagramReply(std::span<const std::byte> icmp, const IpAddress& sourceAddress) {
    const std::uint8_t replyType =
        sourceAddress.family() == IpAddress::Family::V6 ? V6EchoReplyType : EchoReplyType;
    if (icmp.size() < HeaderSize || byteAt(icmp, 0) != replyType || byteAt(icmp, 1) != 0) {
        return {};
    }
    return echoMessage(Message::Kind::EchoReply, icmp, sourceAddress);
}

// The quote starts at the ICMP header, with no IP header to skip. Error type, code and reporter
// are left at their defaults.
Message decodeDatagramError(std::span<const std::byte> quotedRequest, const IpAddress& destinationAddress) {
    return decodeQuotedRequest(quotedRequest, destinationAddress);
}

} // namespace IcmpPacket
