#include "engine/CPinger.h"
#include "engine/TcpConnectTransport.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

// The connect probe against a host behind two real Linux routers, over IPv4 and IPv6: an open
// port, a closed one, one whose SYNs a router drops, and connects whose TTL runs out at a router.

void PrintTo(IpAddress::Family family, std::ostream* out) {
    *out << (family == IpAddress::Family::V6 ? "IPv6" : "IPv4");
}

namespace {

using namespace std::chrono_literals;
using Family = IpAddress::Family;

constexpr auto ResultLimit = 10s;
constexpr std::uint16_t OpenPort = 7000;
constexpr std::uint16_t ClosedPort = 7001;
constexpr std::uint16_t FilteredPort = 7002;

// A TCP listener in another namespace that accepts every connection and closes it at once, on a
// thread of its own until it goes.
class NamespaceListener {
public:
    NamespaceListener(const std::string& namespacePath, Family family, std::uint16_t port)
        : stop_(eventfd(0, EFD_CLOEXEC)) {
        // A socket belongs to the namespace of the thread that made it, wherever it is used.
        std::thread maker([&] {
            const int space = ::open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
            if (space < 0 || setns(space, CLONE_NEWNET) != 0) {
                return;
            }
            ::close(space);
            const bool v6 = family == Family::V6;
            const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_storage address{};
            socklen_t length = 0;
            if (v6) {
                sockaddr_in6 any{};
                any.sin6_family = AF_INET6;
                any.sin6_port = htons(port);
                any.sin6_addr = in6addr_any;
                std::memcpy(&address, &any, sizeof any);
                length = sizeof any;
            } else {
                sockaddr_in any{};
                any.sin_family = AF_INET;
                any.sin_port = htons(port);
                std::memcpy(&address, &any, sizeof any);
                length = sizeof any;
            }
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 64) == 0) {
                listening_ = fd;
            } else if (fd >= 0) {
                ::close(fd);
            }
        });
        maker.join();
        if (listening_ >= 0) {
            acceptor_ = std::thread([this] { acceptUntilStopped(); });
        }
    }
    ~NamespaceListener() {
        eventfd_write(stop_, 1);
        if (acceptor_.joinable()) {
            acceptor_.join();
        }
        if (listening_ >= 0) {
            ::close(listening_);
        }
        ::close(stop_);
    }
    NamespaceListener(const NamespaceListener&) = delete;
    NamespaceListener& operator=(const NamespaceListener&) = delete;

    bool listening() const { return listening_ >= 0; }
    int accepted() const { return accepted_; }

private:
    void acceptUntilStopped() {
        for (;;) {
            pollfd descriptors[2] = {{listening_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(descriptors, 2, -1) < 0 || (descriptors[1].revents & POLLIN) != 0) {
                return;
            }
            const int connection = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                ++accepted_;
                ::close(connection);
            }
        }
    }

    int stop_ = -1;
    int listening_ = -1;
    std::atomic<int> accepted_ = 0;
    std::thread acceptor_;
};

// The TCP sockets in TIME_WAIT (state 06) that a /proc/net/tcp table lists.
int timeWaitCount(const std::string& table) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        count += state == "06" ? 1 : 0;
    }
    return count;
}

class ConnectProbeLabTest : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        chain = std::make_unique<RouterChain>(2);
    }

    bool v6() const { return GetParam() == Family::V6; }
    std::string host() const { return v6() ? chain->host6() : chain->host(); }
    std::string router(int hop) const { return v6() ? chain->router6(hop) : chain->router(hop); }
    // The host's namespace: the node after the two routers.
    std::string hostNamespace() const { return chain->namespacePath(3); }

    // count results of connects to port with the given TTL, then the run stops.
    std::vector<PingSession::Reported> connect(std::uint16_t port, std::size_t count,
                                               std::int32_t interval = 100,
                                               std::uint8_t ttl = ProbeOptions::DefaultTtl,
                                               std::int32_t timeout = 1000) {
        ProbeOptions options;
        options.ttl = ttl;
        options.port = port;
        PingSession session(options, [] { return std::make_unique<TcpConnectTransport>(); });
        session.start(host().c_str(), interval, timeout, 32);
        EXPECT_TRUE(session.waitForResults(count, ResultLimit)) << "only " << session.results().size();
        session.pinger.Stop();
        EXPECT_EQ(session.pinger.socketAccess(), SocketAccess::Connect);
        auto results = session.results();
        results.resize(std::min(results.size(), count));
        return results;
    }

    std::unique_ptr<RouterChain> chain;
};

// An open port: each connect is a reply whose round trip is the kernel's SYN to SYN-ACK time, and
// the listener sees every connection. Afterwards neither side holds a connection in TIME_WAIT.
TEST_P(ConnectProbeLabTest, AnOpenPortAnswersEachConnectAndNothingIsLeftWaiting) {
    const NamespaceListener listener(hostNamespace(), GetParam(), OpenPort);
    ASSERT_TRUE(listener.listening());
    const auto results = connect(OpenPort, 5);
    ASSERT_EQ(results.size(), 5u);
    for (std::size_t index = 0; index < results.size(); ++index) {
        SCOPED_TRACE("connect " + std::to_string(index + 1));
        EXPECT_EQ(results[index].answer, AnswerKind::Reply);
        EXPECT_GE(results[index].code, 0);
        EXPECT_GT(results[index].rttMicroseconds, 0);
        EXPECT_LT(results[index].rttMicroseconds, 1'000'000);
        EXPECT_EQ(results[index].answerMicroseconds, results[index].rttMicroseconds);
    }
    const std::string ours = v6() ? "/proc/self/net/tcp6" : "/proc/self/net/tcp";
    EXPECT_EQ(timeWaitCount(ours), 0);
    // A process's /proc/PID/net is its namespace's; the holder of the host's is a child of ours.
    const std::string holderNet = hostNamespace().substr(0, hostNamespace().rfind("/ns/")) + "/net/";
    EXPECT_EQ(timeWaitCount(holderNet + (v6() ? "tcp6" : "tcp")), 0);
}

// A closed port answers with a reset: the host is up, and the run counts the answer with its
// round trip.
TEST_P(ConnectProbeLabTest, AClosedPortRefusesWithARoundTrip) {
    const auto results = connect(ClosedPort, 3);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& result : results) {
        EXPECT_EQ(result.answer, AnswerKind::Refused);
        EXPECT_GE(result.code, 0);
        EXPECT_GT(result.rttMicroseconds, 0);
        EXPECT_LT(result.rttMicroseconds, 1'000'000);
    }
}

// A router that drops the SYNs to a port: every connect times out, while another port of the
// same host still answers through the same router.
TEST_P(ConnectProbeLabTest, SynsDroppedOnTheWayTimeOut) {
    chain->run(1, "nft add table inet lab && nft add chain inet lab forward "
                  "'{ type filter hook forward priority 0; policy accept; }' && "
                  "nft add rule inet lab forward tcp dport " +
                      std::to_string(FilteredPort) + " drop");
    for (const auto& result : connect(FilteredPort, 2, 100, ProbeOptions::DefaultTtl, 200)) {
        EXPECT_EQ(result.answer, AnswerKind::TimedOut);
        EXPECT_EQ(result.code, ResultCode::TimedOut);
    }
    for (const auto& result : connect(ClosedPort, 2)) {
        EXPECT_EQ(result.answer, AnswerKind::Refused);
    }
}

// A connect whose TTL runs out is answered by the router where it did, named as for an echo.
// Three connects per router stay within the burst of errors its rate limit allows.
TEST_P(ConnectProbeLabTest, AConnectWhoseTtlRunsOutNamesTheRouter) {
    for (const int hop : {1, 2}) {
        SCOPED_TRACE("ttl " + std::to_string(hop));
        for (const auto& result : connect(ClosedPort, 3, 100, static_cast<std::uint8_t>(hop))) {
            EXPECT_EQ(result.answer, AnswerKind::TimeExceeded);
            EXPECT_EQ(result.code, ResultCode::Failed);
            EXPECT_EQ(result.reporterAddress.toString(), router(hop));
            EXPECT_GE(result.answerMicroseconds, 0);
            EXPECT_LT(result.answerMicroseconds, 1'000'000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, ConnectProbeLabTest, ::testing::Values(Family::V4, Family::V6),
                         [](const auto& info) { return info.param == Family::V6 ? "IPv6" : "IPv4"; });

} // namespace
