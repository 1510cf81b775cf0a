#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One host address, IPv4 or IPv6, from name resolution to the status line. The bytes are in
// network order; an IPv6 address may carry the scope (interface index) of a link-local zone.
// The default value is no address at all: the name did not resolve.
class IpAddress {
public:
    enum class Family { None, V4, V6 };
    static constexpr std::size_t V4Size = 4;
    static constexpr std::size_t V6Size = 16;

    IpAddress() = default;
    static IpAddress fromV4(std::array<std::uint8_t, V4Size> bytes);
    // The four bytes as they stand in memory, which is how sockets hold an IPv4 address.
    static IpAddress fromV4NetworkOrder(std::uint32_t networkOrderAddress);
    static IpAddress fromV6(std::array<std::uint8_t, V6Size> bytes, std::uint32_t scopeId = 0);
    // An address as toString writes it (or any text inet_pton takes, with "%zone" after an IPv6
    // one: an interface's name or index); no address for any other text, a name included.
    static IpAddress fromText(std::string_view text);

    Family family() const { return family_; }
    bool isNone() const { return family_ == Family::None; }
    // The address's bytes: 4 for IPv4, 16 for IPv6, none for no address.
    std::span<const std::uint8_t> bytes() const;
    std::uint32_t scopeId() const { return scopeId_; }
    // IPv4 only: the address as sockets hold it (0 for any other family).
    std::uint32_t v4NetworkOrder() const;
    // 0.0.0.0 or ::, which no echo request can be aimed at.
    bool isUnspecified() const;

    // Whether a packet from `peer` comes from this host: same family and bytes, and the same
    // zone when both name one (the kernel fills in the zone of every link-local source).
    bool isSameHost(const IpAddress& peer) const;

    // Dotted quad for IPv4; for IPv6 the canonical text of RFC 5952 (lower case, no leading
    // zeros, the longest run of two or more zero groups shortened to "::", the first of equal
    // runs, IPv4-mapped addresses in mixed notation), followed by "%zone" when a scope is set,
    // the zone named after its interface when the host has one of that index. Empty for none.
    std::string toString() const;

    bool operator==(const IpAddress&) const = default;

private:
    Family family_ = Family::None;
    std::array<std::uint8_t, V6Size> bytes_{};
    std::uint32_t scopeId_ = 0;
};
