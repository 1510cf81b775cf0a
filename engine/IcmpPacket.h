#pragma once

#include "engine/IpAddress.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// ICMP and ICMPv6 echo packets as pure functions over bytes. Identifiers and sequences are in
// host order.
namespace IcmpPacket {

constexpr std::size_t HeaderSize = 8;
// The most echo data one IPv4 datagram can carry: 65535 - 20 (IP header) - 8 (ICMP header).
constexpr std::int32_t MaximumEchoData = 65507;
// IPv6 counts its payload without the 40-byte header: 65535 - 8 (ICMPv6 header).
constexpr std::int32_t MaximumEchoDataV6 = 65527;
constexpr std::int32_t maximumEchoDataFor(IpAddress::Family family) {
    return family == IpAddress::Family::V6 ? MaximumEchoDataV6 : MaximumEchoData;
}

constexpr std::uint8_t EchoReplyType = 0;
constexpr std::uint8_t DestinationUnreachableType = 3;
constexpr std::uint8_t EchoRequestType = 8;
constexpr std::uint8_t TimeExceededType = 11;
constexpr std::uint8_t ParameterProblemType = 12;
// Destination unreachable: the datagram was larger than a link and had the DF bit.
constexpr std::uint8_t FragmentationNeededCode = 4;

constexpr std::uint8_t V6DestinationUnreachableType = 1;
constexpr std::uint8_t V6PacketTooBigType = 2;
constexpr std::uint8_t V6TimeExceededType = 3;
constexpr std::uint8_t V6ParameterProblemType = 4;
constexpr std::uint8_t V6EchoRequestType = 128;
constexpr std::uint8_t V6EchoReplyType = 129;

// The ones' complement sum of RFC 1071; over a packet that carries its checksum it is 0.
std::uint16_t internetChecksum(std::span<const std::byte> bytes);

// A path's probes of one round differ in their sequence and their run sequence number, and each
// hop's in its identifier (a socket's own), and routers that balance flows hash the ICMP checksum
// among them: two data bytes that absorb the change keep the checksum, and so the round, on one
// path. The data must hold at least this many bytes.
constexpr std::size_t ChecksumBalanceOffset = 4;
constexpr std::size_t MinimumBalancedData = ChecksumBalanceOffset + 2;
// Any value of the ones' complement sum other than its two zeros will do; this one is ours.
constexpr std::uint16_t BalancedSum = 0x5A5A;

// Writes the two data bytes at ChecksumBalanceOffset so that the identifier, the sequence and the
// data sum to BalancedSum (ones' complement), whatever the two bytes held: every request balanced
// so has one ICMP checksum whatever its identifier, on ICMPv6 too, where the kernel adds the
// addresses (one destination, one size). The helper writes the same bytes for its requests. Data
// shorter than MinimumBalancedData stays as it is.
void balanceChecksum(std::span<std::byte> data, std::uint16_t identifier, std::uint16_t sequence);

// Replaces out with an echo request header (identifier, sequence, checksum) and the data. An
// ICMPv6 checksum covers the source address, which only the kernel knows: it fills that in.
void encodeEchoRequest(std::vector<std::byte>& out, std::uint16_t identifier, std::uint16_t sequence,
                       std::span<const std::byte> data, IpAddress::Family family = IpAddress::Family::V4);

struct Message {
    enum class Kind { Ignored, EchoReply, Error };
    Kind kind = Kind::Ignored;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    // Echo reply: its source. Error: the destination of the request it quotes.
    IpAddress peerAddress;
    // Echo reply: the echo data. Error: as much of the request's echo data as it quotes.
    std::span<const std::byte> data;
    // Error only: its ICMP type and code, and the address it came from (a router on the way, or
    // the destination itself).
    std::uint8_t errorType = 0;
    std::uint8_t errorCode = 0;
    IpAddress reporterAddress;
    // A packet-too-big error (ICMPv6) or a fragmentation-needed one (ICMP): the MTU of the link it
    // names; 0 for every other message, and where the router did not say.
    std::uint32_t mtu = 0;
};

// What a raw IPv4 socket reads: the IP header, then the ICMP message, whose checksum is verified.
Message decodeRawPacket(std::span<const std::byte> packet);
// What a raw ICMPv6 socket reads: the ICMPv6 message alone, its checksum verified by the kernel
// (which needs the addresses of the IPv6 header for it); the source comes from the socket address.
// An error quotes the request's IPv6 header, then possibly extension headers, then the request.
Message decodeRawIcmp6(std::span<const std::byte> message, const IpAddress& sourceAddress);
// What an ICMP datagram socket reads: the ICMP message alone; the kernel has checked its
// checksum and identifier, the source comes from the socket address, and its family tells
// ICMP from ICMPv6.
Message decodeDatagramReply(std::span<const std::byte> message, const IpAddress& sourceAddress);
// What an ICMP datagram socket's error queue holds: the quoted echo request, starting with its
// ICMP header; the destination comes from the socket address. The kernel tells the error's type,
// code, source and MTU beside it, and the caller fills them in.
Message decodeDatagramError(std::span<const std::byte> quotedRequest, const IpAddress& destinationAddress);

} // namespace IcmpPacket
