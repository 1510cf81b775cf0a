// The address type's text form and the resolver's choice of address.
#include "engine/IpAddress.h"

#include "engine/HostResolver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using namespace std::string_literals;

IpAddress V6(const char* text, std::uint32_t scopeId = 0) {
    std::array<std::uint8_t, IpAddress::V6Size> bytes{};
    EXPECT_EQ(inet_pton(AF_INET6, text, bytes.data()), 1) << text;
    return IpAddress::fromV6(bytes, scopeId);
}

TEST(IpAddress, TextIsCanonical) {
    const struct {
        const char* name;
        IpAddress address;
        std::string text;
    } rows[] = {
        {"V4", IpAddress::fromV4({198, 19, 0, 2}), "198.19.0.2"},
        {"V4Extremes", IpAddress::fromV4({255, 0, 10, 255}), "255.0.10.255"},
        {"V4FromNetworkOrder", IpAddress::fromV4NetworkOrder(htonl(0x7F000001)), "127.0.0.1"},
        {"Loopback", V6("0:0:0:0:0:0:0:1"), "::1"},
        {"Unspecified", V6("0:0:0:0:0:0:0:0"), "::"},
        {"DocumentationHost", V6("2001:0DB8:0000:0000:0000:0000:0000:0002"), "2001:db8::2"},
        {"LeadingZerosDropped", V6("2001:db8:00aa:0b:c:0:0:1"), "2001:db8:aa:b:c::1"},
        {"SingleZeroGroupStays", V6("2001:db8:0:1:1:1:1:1"), "2001:db8:0:1:1:1:1:1"},
        {"LongestRunShortened", V6("2001:0:0:1:0:0:0:1"), "2001:0:0:1::1"},
        {"FirstOfEqualRunsShortened", V6("2001:db8:0:0:1:0:0:1"), "2001:db8::1:0:0:1"},
        {"TrailingRun", V6("fe80:0:0:0:0:0:0:0"), "fe80::"},
        {"NoZeros", V6("1:2:3:4:5:6:7:8"), "1:2:3:4:5:6:7:8"},
        {"V4Mapped", V6("::ffff:192.0.2.1"), "::ffff:192.0.2.1"},
        // IPv4-compatible addresses are deprecated and are not written in mixed notation.
        {"V4CompatibleInHex", V6("::192.0.2.1"), "::c000:201"},
        {"Translated", V6("64:ff9b::c000:201"), "64:ff9b::c000:201"},
        {"ZoneByInterfaceName", V6("fe80::1", 1), "fe80::1%lo"},
        {"ZoneWithoutInterface", V6("fe80::1", 4000000), "fe80::1%4000000"},
        {"None", IpAddress{}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.address.toString(), row.text);
    }
}

// Addresses dense with zero groups in every arrangement, against the C library's formatter,
// which follows the same rules apart from the deprecated IPv4-compatible range.
TEST(IpAddress, TextAgreesWithInetNtop) {
    std::mt19937 random(9);
    for (int round = 0; round < 20000; ++round) {
        std::array<std::uint8_t, IpAddress::V6Size> bytes{};
        for (std::size_t group = 0; group < 8; ++group) {
            if (random() % 2 == 0) {
                const auto value = static_cast<std::uint16_t>(random() % 3 == 0 ? random() : random() % 16);
                bytes[2 * group] = static_cast<std::uint8_t>(value >> 8);
                bytes[2 * group + 1] = static_cast<std::uint8_t>(value);
            }
        }
        const bool compatibleRange =
            std::all_of(bytes.begin(), bytes.begin() + 12, [](std::uint8_t byte) { return byte == 0; });
        if (compatibleRange) {
            continue;
        }
        char expected[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, bytes.data(), expected, sizeof expected), nullptr);
        ASSERT_EQ(IpAddress::fromV6(bytes).toString(), expected);
    }
}

// The text every address writes reads back as that address, zone and all; a name, a prefix or
// a zone on an IPv4 address is no address.
TEST(IpAddress, TextReadsBack) {
    for (const IpAddress& address : {IpAddress::fromV4({198, 18, 3, 2}), V6("2001:db8::2"),
                                     V6("::ffff:192.0.2.1"), V6("fe80::1", 1), V6("fe80::1", 4000000)}) {
        SCOPED_TRACE(address.toString());
        EXPECT_EQ(IpAddress::fromText(address.toString()), address);
    }
    const struct {
        const char* name;
        const char* text;
        IpAddress address;
    } rows[] = {
        {"UnknownInterfaceDropsTheZone", "fe80::1%no-such-if0", V6("fe80::1")},
        {"Empty", "", IpAddress{}},
        {"Name", "localhost", IpAddress{}},
        {"Prefix", "192.0.2.0/24", IpAddress{}},
        {"ZoneOnV4", "192.0.2.1%lo", IpAddress{}},
        {"EmptyZone", "fe80::1%", IpAddress{}},
        {"Bracketed", "[::1]", IpAddress{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IpAddress::fromText(row.text), row.address);
    }
}

TEST(IpAddress, FamiliesAndValuesCompare) {
    EXPECT_TRUE(IpAddress{}.isNone());
    EXPECT_TRUE(IpAddress::fromV4({0, 0, 0, 0}).isUnspecified());
    EXPECT_TRUE(V6("::").isUnspecified());
    EXPECT_FALSE(V6("::1").isUnspecified());
    EXPECT_FALSE(IpAddress{}.isUnspecified());
    EXPECT_EQ(IpAddress::fromV4({127, 0, 0, 1}).v4NetworkOrder(), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(V6("::1").v4NetworkOrder(), 0U);
    EXPECT_EQ(IpAddress::fromV4({127, 0, 0, 1}).bytes().size(), 4U);
    EXPECT_EQ(V6("::1").bytes().size(), 16U);
    // The same bytes in another family are another host.
    EXPECT_NE(IpAddress::fromV4({0, 0, 0, 1}), V6("::1"));
    EXPECT_FALSE(IpAddress::fromV4({0, 0, 0, 0}).isSameHost(V6("::")));
    // A reply's source always carries the zone it came in on; a destination without one takes
    // it from any zone, one with a zone only from that zone.
    EXPECT_TRUE(V6("fe80::1").isSameHost(V6("fe80::1", 3)));
    EXPECT_TRUE(V6("fe80::1", 3).isSameHost(V6("fe80::1", 3)));
    EXPECT_FALSE(V6("fe80::1", 3).isSameHost(V6("fe80::1", 4)));
    EXPECT_FALSE(V6("fe80::1").isSameHost(V6("fe80::2")));
}

TEST(HostResolver, LiteralsResolveAndNonsenseDoesNot) {
    const struct {
        const char* name;
        std::string host;
        std::string address; // empty: does not resolve
    } rows[] = {
        {"DottedQuad", "127.0.0.1", "127.0.0.1"},
        {"ShortV4Form", "127.1", "127.0.0.1"},
        {"UnspecifiedV4", "0.0.0.0", ""},
        {"EmbeddedNul", "127.0.0.1\0.example"s, ""},
        {"MappedV4", "::ffff:127.0.0.1", "127.0.0.1"},
        {"MappedUnspecifiedV4", "::ffff:0.0.0.0", ""},
        // A lone lead byte: no UTF-8, so no name.
        {"BrokenInternationalName", "b\xC3"s + "cher.example", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resolveHost(row.host).toString(), row.address);
    }
}

} // namespace
