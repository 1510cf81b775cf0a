#pragma once

#include "engine/IpAddress.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// ICMP echo packets as pure functions over bytes. Addresses, identifiers and sequences are in
// host order.
namespace IcmpPacket {

constexpr std::size_t HeaderSize = 8;
// The most echo data one IPv4 datagram can carry: 65535 - 20 (IP header) - 8 (ICMP header).
constexpr std::int32_t MaximumEchoData = 65507;

constexpr std::uint8_t EchoReplyType = 0;
constexpr std::uint8_t DestinationUnreachableType = 3;
constexpr std::uint8_t EchoRequestType = 8;
constexpr std::uint8_t TimeExceededType = 11;
constexpr std::uint8_t ParameterProblemType = 12;

// The ones' complement sum of RFC 1071; over a packet that carries its checksum it is 0.
std::uint16_t InternetChecksum(std::span<const std::byte> bytes);

// Replaces out with an echo request header (identifier, sequence, checksum) and the data.
void EncodeEchoRequest(std::vector<std::byte>& out, std::uint16_t identifier, std::uint16_t sequence,
                       std::span<const std::byte> data);

struct Message {
    enum class Kind { Ignored, EchoReply, Error };
    Kind kind = Kind::Ignored;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    // Echo reply: its source. Error: the destination of the request it quotes.
    IpAddress peerAddress;
    // Echo reply: the echo data. Error: as much of the request's echo data as it quotes.
    std::span<const std::byte> data;
};

// What a raw socket reads: the IP header, then the ICMP message, whose checksum is verified.
Message DecodeRawPacket(std::span<const std::byte> packet);
// What an ICMP datagram socket reads: the ICMP message alone; the kernel has checked its
// checksum and identifier, the source comes from the socket address.
Message DecodeDatagramReply(std::span<const std::byte> message, const IpAddress& sourceAddress);
// What an ICMP datagram socket's error queue holds: the quoted echo request, starting with its
// ICMP header; the destination comes from the socket address.
Message DecodeDatagramError(std::span<const std::byte> quotedRequest, const IpAddress& destinationAddress);

} // namespace IcmpPacket
