#include "engine/CPinger.h"
#include "engine/NetworkInterface.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"

#include <gtest/gtest.h>
#include <string>

// The way a probe goes, as the options choose it, against a host behind a real router: the
// interface it leaves by (a wrong one gets no answer) and its type of service (which the router
// drops for one DSCP), over IPv4 and IPv6.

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

INSTANTIATE_TEST_SUITE_P(Families, ProbeWayLabTest, ::testing::Values(Family::V4, Family::V6),
                         [](const auto& info) { return info.param == Family::V6 ? "IPv6" : "IPv4"; });

} // namespace
