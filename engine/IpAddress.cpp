/*
 * Converts host addresses between raw bytes, the integer sockets hold and text. Whatever the
 * source, the bytes land at the front of one 16-byte array beside a family tag, and the readers
 * branch on that tag. Parsing splits the zone off first and leaves the address itself to
 * inet_pton. Formatting is done here: the groups are searched for the zero run to shorten, then
 * written in one pass. The host's interface table is asked only to turn a zone name into an index
 * or back.
 */
#include "engine/IpAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <net/if.h>

namespace {

std::string dottedQuad(const std::uint8_t* bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

struct ZeroRun {
    std::size_t first = 0;
    std::size_t length = 0;
};

// The longest run of zero groups, the first one where runs tie; a run of one group is never
// shortened.
ZeroRun longestZeroRun(const std::array<std::uint16_t, 8>& groups) {
    ZeroRun best;
    for (std::size_t index = 0; index < groups.size();) {
        if (groups[index] != 0) {
            ++index;
            continue;
        }
        std::size_t end = index;
        while (end < groups.size() && groups[end] == 0) {
            ++end;
        }
        // Strictly longer, so the first of equal runs stays. In 2001:0:0:1:0:0:0:1 the run {1, 2}
        // gives way to {4, 3}.
        if (end - index > best.length) {
            best = ZeroRun{index, end - index};
        }
        index = end;
    }
    // Length 0 tells canonicalV6 to shorten nothing.
    return best.length >= 2 ? best : ZeroRun{};
}

std::string canonicalV6(const std::array<std::uint8_t, IpAddress::V6Size>& bytes) {
    // ::ffff:a.b.c.d carries an IPv4 address; it reads as one.
    static constexpr std::uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes.data(), MappedPrefix, sizeof MappedPrefix) == 0) {
        return "::ffff:" + dottedQuad(bytes.data() + 12);
    }
    std::array<std::uint16_t, 8> groups{};
    for (std::size_t group = 0; group < groups.size(); ++group) {
        groups[group] = static_cast<std::uint16_t>((bytes[2 * group] << 8) | bytes[2 * group + 1]);
    }
    const ZeroRun run = longestZeroRun(groups);
    std::string text;
    for (std::size_t group = 0; group < groups.size();) {
        // For 2001:db8::1 the run is {2, 5}: "::" follows "2001:db8" and the loop jumps to group
        // 7, whose "1" gets no separator because the text already ends in a colon.
        if (run.length != 0 && group == run.first) {
            text += "::";
            group += run.length;
            continue;
        }
        if (!text.empty() && text.back() != ':') {
            text += ':';
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "%x", groups[group]);
        text += hex;
        ++group;
    }
    return text;
}

} // namespace

IpAddress IpAddress::fromV4(std::array<std::uint8_t, V4Size> bytes) {
    IpAddress address;
    address.family_ = Family::V4;
    // The other 12 bytes stay zero, so isSameHost can compare whole arrays for either family.
    std::copy(bytes.begin(), bytes.end(), address.bytes_.begin());
    return address;
}

IpAddress IpAddress::fromV4NetworkOrder(std::uint32_t networkOrderAddress) {
    std::array<std::uint8_t, V4Size> bytes{};
    std::memcpy(bytes.data(), &networkOrderAddress, bytes.size());
    return fromV4(bytes);
}

IpAddress IpAddress::fromV6(std::array<std::uint8_t, V6Size> bytes, std::uint32_t scopeId) {
    IpAddress address;
    address.family_ = Family::V6;
    address.bytes_ = bytes;
    address.scopeId_ = scopeId;
    return address;
}

IpAddress IpAddress::fromText(std::string_view text) {
    const std::size_t percent = text.find('%');
    const std::string literal(text.substr(0, percent));
    if (percent == std::string_view::npos) {
        std::array<std::uint8_t, V4Size> v4{};
        if (inet_pton(AF_INET, literal.c_str(), v4.data()) == 1) {
            return fromV4(v4);
        }
    }
    std::array<std::uint8_t, V6Size> v6{};
    if (inet_pton(AF_INET6, literal.c_str(), v6.data()) != 1) {
        return {};
    }
    std::uint32_t scope = 0;
    if (percent != std::string_view::npos) {
        const std::string zone(text.substr(percent + 1));
        if (zone.empty()) {
            return {};
        }
        const auto [end, error] = std::from_chars(zone.data(), zone.data() + zone.size(), scope);
        // Only a zone that is a number to its last character counts as an index. For "3com"
        // from_chars has already stored 3 and stopped at the "c", so scope must be overwritten by
        // the lookup of the name.
        if (error != std::errc() || end != zone.data() + zone.size()) {
            // An interface this host no longer has leaves the address without its zone.
            scope = if_nametoindex(zone.c_str());
        }
    }
    return fromV6(v6, scope);
}

// The span points into this object, so it must not outlive it.
std::span<const std::uint8_t> IpAddress::bytes() const {
    switch (family_) {
    case Family::V4:
        return std::span<const std::uint8_t>(bytes_).first(V4Size);
    case Family::V6:
        return bytes_;
    case Family::None:
        break;
    }
    return {};
}

std::uint32_t IpAddress::v4NetworkOrder() const {
    std::uint32_t value = 0;
    if (family_ == Family::V4) {
        std::memcpy(&value, bytes_.data(), sizeof value);
    }
    return value;
}

bool IpAddress::isUnspecified() const {
    const auto all = bytes();
    // all_of is true for an empty range; without the first test, no address at all would count as
    // unspecified.
    return !all.empty() && std::all_of(all.begin(), all.end(), [](std::uint8_t byte) { return byte == 0; });
}

bool IpAddress::isSameHost(const IpAddress& peer) const {
    if (family_ != peer.family_ || bytes_ != peer.bytes_) {
        return false;
    }
    // Looser than operator==, and not transitive: fe80::1 without a zone matches it in zone 2 and
    // in zone 3, which do not match each other.
    return scopeId_ == 0 || peer.scopeId_ == 0 || scopeId_ == peer.scopeId_;
}

std::string IpAddress::toString() const {
    switch (family_) {
    case Family::V4:
        return dottedQuad(bytes_.data());
    case Family::V6: {
        std::string text = canonicalV6(bytes_);
        if (scopeId_ != 0) {
            char name[IF_NAMESIZE] = {};
            text += '%';
            // An index with no interface is written as a number, which fromText reads back as the
            // same scope.
            text += if_indextoname(scopeId_, name) != nullptr ? std::string(name) : std::to_string(scopeId_);
        }
        return text;
    }
    case Family::None:
        break;
    }
    return {};
}
