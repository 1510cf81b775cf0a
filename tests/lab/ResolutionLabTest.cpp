#include "engine/CPinger.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/TunDevice.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <string>

// Name resolution on a machine whose only address besides loopback is a link-local IPv6 one, as
// when DHCPv4 failed but the link is up.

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
    EXPECT_EQ(session.pinger.resolvedAddress().ToString(), "127.0.0.1");
    for (const auto& result : session.results()) {
        EXPECT_GE(result.code, 0);
    }
}

} // namespace
