#include "engine/CPinger.h"
#include "engine/NetworkInterface.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabAddresses.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>

// The way a probe goes, as the options choose it, against a host behind a real router: the
// interface it leaves by (a wrong one gets no answer), its source address, its type of service
// (which the router drops for one DSCP) and the family of a name with both, over IPv4 and IPv6.

namespace {

using namespace std::chrono_literals;
using Family = IpAddress::Family;

class ProbeWayLabTest : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    }
};

TEST_P(ProbeWayLabTest, TheInterfaceAndTheTypeOfServiceAreThoseOfTheOptions) {
    const RouterChain chain(1);
    // DSCP 46 (expedited forwarding, type of service 184) goes no further than the router.
    chain.run(1, "nft add table inet lab && nft add chain inet lab forward "
                 "'{ type filter hook forward priority 0; policy accept; }' && "
                 "nft add rule inet lab forward ip dscp 46 drop && "
                 "nft add rule inet lab forward ip6 dscp 46 drop");
    const bool v6 = GetParam() == Family::V6;
    const std::string host = v6 ? chain.host6() : chain.host();
    const auto towardsHost = networkInterfaceIndex("chain0a");
    const auto loopback = networkInterfaceIndex("lo");
    ASSERT_TRUE(towardsHost && loopback);
    const struct {
        const char* name;
        std::uint32_t interfaceIndex;
        std::uint8_t typeOfService;
        bool answered;
    } rows[] = {{"as the routes say", 0, 0, true},
                {"the interface towards the host", *towardsHost, 0, true},
                {"loopback, which leads nowhere", *loopback, 0, false},
                {"a class the router drops", 0, 184, false},
                {"another class", 0, 32, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProbeOptions options;
        options.interfaceIndex = row.interfaceIndex;
        options.typeOfService = row.typeOfService;
        PingSession session({}, options);
        session.start(host.c_str(), 100, 200, 32);
        ASSERT_TRUE(session.waitForResults(2, 10s)) << "only " << session.results().size();
        session.pinger.Stop();
        for (const PingSession::Reported& result : session.results()) {
            EXPECT_EQ(result.code >= 0, row.answered)
                << "code " << result.code << " cause " << static_cast<int>(result.cause);
        }
    }
}

// The host behind the router is also at the end of a second link straight from us ("side"), which
// the routes take for the side link's source address or interface only (source and oif rules, as
// a machine with two uplinks has). The host counts the echo requests that come in by each link.
class TwoWaysToTheHost {
public:
    TwoWaysToTheHost() {
        const std::string host = "/proc/self/ns/net";
        chain_.run(
            0,
            "ip link add sideA type veth peer name sideB netns " + chain_.namespacePath(2) +
                " && sysctl -qw net.ipv6.conf.sideA.accept_dad=0 && ip link set sideA up"
                " && ip addr add 198.18.60.1/24 dev sideA && ip addr add 2001:db8:18:60::1/64 dev sideA nodad"
                " && ip rule add from 198.18.60.1 table 60 && ip rule add oif sideA table 60"
                " && ip route add 198.18.2.2 via 198.18.60.2 dev sideA table 60"
                " && ip -6 rule add from 2001:db8:18:60::1 table 60 && ip -6 rule add oif sideA table 60"
                " && ip -6 route add 2001:db8:18:2::2 via 2001:db8:18:60::2 dev sideA table 60");
        chain_.run(
            2, "sysctl -qw net.ipv6.conf.sideB.accept_dad=0 && ip link set sideB up"
               " && ip addr add 198.18.60.2/24 dev sideB && ip addr add 2001:db8:18:60::2/64 dev sideB nodad"
               " && nft add table inet lab && nft add chain inet lab input "
               "'{ type filter hook input priority 0; policy accept; }'"
               " && nft add rule inet lab input iifname sideB icmp type echo-request counter"
               " && nft add rule inet lab input iifname sideB icmpv6 type echo-request counter"
               " && nft add rule inet lab input iifname chain1b icmp type echo-request counter"
               " && nft add rule inet lab input iifname chain1b icmpv6 type echo-request counter");
    }
    ~TwoWaysToTheHost() {
        try {
            chain_.run(0, "ip link del sideA 2>/dev/null; ip rule del from 198.18.60.1 table 60; "
                          "ip rule del oif sideA table 60; ip -6 rule del from 2001:db8:18:60::1 table 60; "
                          "ip -6 rule del oif sideA table 60; true");
        } catch (const std::runtime_error&) {
        }
    }
    TwoWaysToTheHost(const TwoWaysToTheHost&) = delete;
    TwoWaysToTheHost& operator=(const TwoWaysToTheHost&) = delete;

    const RouterChain& chain() const { return chain_; }

    // The echo requests the host has counted so far by the side link and by the router's, in
    // either family.
    std::pair<long, long> requestsBySideAndByRouter() const {
        char path[] = "/tmp/vardelo-lab-counters-XXXXXX";
        const int file = mkstemp(path);
        if (file < 0) {
            return {-1, -1};
        }
        close(file);
        chain_.run(2, std::string("nft list chain inet lab input > ") + path);
        std::ifstream listing(path);
        const std::string text((std::istreambuf_iterator<char>(listing)), std::istreambuf_iterator<char>());
        unlink(path);
        std::pair<long, long> counts{0, 0};
        const std::regex rule(
            R"re(iifname "(sideB|chain1b)" icmp(?:v6)? type echo-request counter packets (\d+))re");
        for (auto match = std::sregex_iterator(text.begin(), text.end(), rule);
             match != std::sregex_iterator(); ++match) {
            ((*match)[1] == "sideB" ? counts.first : counts.second) += std::stol((*match)[2]);
        }
        return counts;
    }

private:
    RouterChain chain_{1};
};

// Either way to the host, chosen by its interface's name or by its source address, carries the
// probes: the host counts each run's requests on the link it chose, none on the other.
TEST_P(ProbeWayLabTest, TheInterfaceOrTheSourceAddressPicksTheWay) {
    const TwoWaysToTheHost ways;
    const bool v6 = GetParam() == Family::V6;
    const std::string host = v6 ? ways.chain().host6() : ways.chain().host();
    const auto side = networkInterfaceIndex("sideA");
    const auto towardsRouter = networkInterfaceIndex("chain0a");
    ASSERT_TRUE(side && towardsRouter);
    const auto sideAddress = addressLiteral(v6 ? "2001:db8:18:60::1" : "198.18.60.1");
    const auto routerLinkAddress = addressLiteral(v6 ? "2001:db8:18:1::1" : "198.18.1.1");
    ASSERT_TRUE(sideAddress && routerLinkAddress);
    ASSERT_TRUE(isLocalAddress(*sideAddress) && isLocalAddress(*routerLinkAddress));
    const struct {
        const char* name;
        std::uint32_t interfaceIndex;
        IpAddress sourceAddress;
        bool bySide;
    } rows[] = {{"as the routes say", 0, {}, false},
                {"the side link by name", *side, {}, true},
                {"the router's link by name", *towardsRouter, {}, false},
                {"the side link's address", 0, *sideAddress, true},
                {"the router link's address", 0, *routerLinkAddress, false}};
    constexpr std::size_t Requests = 3;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = ways.requestsBySideAndByRouter();
        ProbeOptions options;
        options.interfaceIndex = row.interfaceIndex;
        options.sourceAddress = row.sourceAddress;
        PingSession session({}, options);
        session.start(host.c_str(), 20, 1000, 32);
        ASSERT_TRUE(session.waitForResults(Requests, 10s)) << "only " << session.results().size();
        session.pinger.Stop();
        for (const PingSession::Reported& result : session.results()) {
            EXPECT_GE(result.code, 0) << "cause " << static_cast<int>(result.cause);
        }
        const auto after = ways.requestsBySideAndByRouter();
        const long bySide = after.first - before.first;
        const long byRouter = after.second - before.second;
        EXPECT_GE(row.bySide ? bySide : byRouter, static_cast<long>(Requests));
        EXPECT_EQ(row.bySide ? byRouter : bySide, 0) << "requests went the other way";
    }
}

// A source address the machine does not have, one of the other family than the host, and an
// interface index gone by the time the socket is set up: the run fails at once, saying which
// option the kernel refused, and nothing is sent.
TEST_P(ProbeWayLabTest, RefusedOptionsFailTheRunBeforeAnythingIsSent) {
    LabHost lab;
    const bool v6 = GetParam() == Family::V6;
    const char* host = v6 ? LabAddresses::Host6 : LabAddresses::Host;
    constexpr std::int32_t RefusedSize = 32;
    constexpr std::int32_t PlainSize = 48;
    const struct {
        const char* name;
        ProbeOptions options;
        RefusedOption refused;
        int error;
    } rows[] = {
        {"an address the machine lacks",
         [&] {
             ProbeOptions options;
             options.sourceAddress = *addressLiteral(v6 ? "2001:db8:19::77" : "198.19.0.77");
             return options;
         }(),
         RefusedOption::Source, EADDRNOTAVAIL},
        {"an address of the other family",
         [&] {
             ProbeOptions options;
             options.sourceAddress = *addressLiteral(v6 ? LabAddresses::TunLocal : LabAddresses::TunLocal6);
             return options;
         }(),
         RefusedOption::Source, EAFNOSUPPORT},
        {"an interface that is gone",
         [] {
             ProbeOptions options;
             options.interfaceIndex = 99999;
             return options;
         }(),
         RefusedOption::Interface, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PingSession session({}, row.options);
        session.start(host, 20, 500, RefusedSize);
        ASSERT_TRUE(session.waitForResults(2, 10s));
        session.pinger.Stop();
        for (const PingSession::Reported& result : session.results()) {
            EXPECT_EQ(result.code, ResultCode::Failed);
        }
        EXPECT_EQ(session.pinger.socketAccess(), SocketAccess::Failed);
        EXPECT_EQ(session.pinger.refusedOption(), row.refused);
        if (row.error != 0) {
            EXPECT_EQ(session.pinger.socketError(), row.error);
        } else {
            EXPECT_NE(session.pinger.socketError(), 0);
        }
    }
    // The TUN device hands requests over in the order they were sent: once a plain run's first
    // request is in, anything the refused runs sent would have been read before it.
    PingSession plain;
    plain.start(host, 20, 500, PlainSize);
    ASSERT_TRUE(lab.responder().waitForRequests(1, 10s)) << "a plain run's request never came";
    plain.pinger.Stop();
    for (const ReceivedRequest& request : lab.responder().requests()) {
        EXPECT_EQ(request.payloadSize, static_cast<std::size_t>(PlainSize)) << "a refused run sent a request";
    }
}

// A name with an address of each family goes where -4 and -6 say; a source address chooses its
// own family; a family the name lacks leaves it unresolved, as does a literal of the other.
TEST(ProbeFamilyLab, ANameWithBothFamiliesGoesWhereTheFamilySays) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const LabHost lab;
    const struct {
        const char* name;
        const char* host;
        Family family;
        const char* source;
        std::string pinged; // empty: not resolved
    } rows[] = {
        {"either", LabAddresses::HostNameBoth, Family::None, nullptr, LabAddresses::Host},
        {"-4", LabAddresses::HostNameBoth, Family::V4, nullptr, LabAddresses::Host},
        {"-6", LabAddresses::HostNameBoth, Family::V6, nullptr, LabAddresses::Host6},
        {"an IPv6 source", LabAddresses::HostNameBoth, Family::None, LabAddresses::TunLocal6,
         LabAddresses::Host6},
        {"an IPv4 source", LabAddresses::HostNameBoth, Family::None, LabAddresses::TunLocal,
         LabAddresses::Host},
        {"-4 for an IPv6-only name", LabAddresses::HostName6, Family::V4, nullptr, ""},
        {"-6 for an IPv4 literal", LabAddresses::Host, Family::V6, nullptr, ""},
        {"-4 for an IPv4 literal", LabAddresses::Host, Family::V4, nullptr, LabAddresses::Host},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProbeOptions options;
        options.family = row.family;
        if (row.source != nullptr) {
            options.sourceAddress = *addressLiteral(row.source);
        }
        PingSession session({}, options);
        session.start(row.host, 20, 1000, 32);
        ASSERT_TRUE(session.waitForResolution(10s));
        EXPECT_EQ(session.pinger.resolvedAddress().toString(), row.pinged);
        if (!row.pinged.empty()) {
            ASSERT_TRUE(session.waitForResults(2, 10s));
            for (const PingSession::Reported& result : session.results()) {
                EXPECT_GE(result.code, 0);
            }
        }
        session.pinger.Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Families, ProbeWayLabTest, ::testing::Values(Family::V4, Family::V6),
                         [](const auto& info) { return info.param == Family::V6 ? "IPv6" : "IPv4"; });

} // namespace
