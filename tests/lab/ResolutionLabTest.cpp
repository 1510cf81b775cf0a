#include "engine/CPinger.h"
#include "engine/HostResolver.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabAddresses.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/TunDevice.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <string>

// Name resolution: which address of a name the run pings, and a machine whose only address
// besides loopback is a link-local IPv6 one, as when DHCPv4 failed but the link is up.

namespace {

using namespace std::chrono_literals;
using LabNetwork::SocketPath;

TEST(ResolutionLab, LinkLocalOnlyHostStillPingsTheLoopbackLiteral) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    LabNetwork::allowSocketPath(SocketPath::Datagram);
    TunDevice link(nullptr, 0);
    link.addAddress6("fe80::1", 64);

    // The world this test builds: with the resolver's default hints (AI_ADDRCONFIG, AI_V4MAPPED)
    // the host counts as IPv6-only, so even the loopback literal yields no IPv4 address.
    addrinfo* list = nullptr;
    bool ipv4WithDefaultHints = false;
    if (getaddrinfo("127.0.0.1", nullptr, nullptr, &list) == 0) {
        for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
            ipv4WithDefaultHints = ipv4WithDefaultHints || entry->ai_family == AF_INET;
        }
        freeaddrinfo(list);
    }
    EXPECT_FALSE(ipv4WithDefaultHints) << "the namespace no longer looks like a link-local-only host";

    PingSession session;
    session.start("127.0.0.1", 50, 2000, 32);
    ASSERT_TRUE(session.waitForResults(3, 10s));
    session.pinger.Stop();
    EXPECT_EQ(session.pinger.resolvedAddress().toString(), "127.0.0.1");
    for (const auto& result : session.results()) {
        EXPECT_GE(result.code, 0);
    }
}

// Of a name with an IPv4 and an IPv6 address, the IPv4 one is pinged, wherever the list puts it: a
// name whose IPv6 route is broken still answers.
TEST(ResolutionLab, ANameWithBothFamiliesIsPingedOverIpv4) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    ASSERT_EQ(getaddrinfo(LabAddresses::HostNameBoth, nullptr, &hints, &list), 0)
        << "the private /etc/hosts does not name the lab host";
    bool families[2] = {false, false};
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        families[0] = families[0] || entry->ai_family == AF_INET;
        families[1] = families[1] || entry->ai_family == AF_INET6;
    }
    freeaddrinfo(list);
    ASSERT_TRUE(families[0] && families[1]) << "the name no longer has an address of each family";

    EXPECT_EQ(resolveHost(LabAddresses::HostNameBoth).toString(), LabAddresses::Host);
}

} // namespace
