// A datagram run's two sockets as the kernel sees them: one identifier, the reading socket found
// first, no room for a third socket on that identifier; and every way a datagram run can send
// keeps the replies and the causes of errors, the fall-back to one socket included, which the run
// takes when the kernel hands a reply to the sending socket.
#include "engine/CPinger.h"
#include "engine/IcmpPacket.h"
#include "engine/IcmpSocket.h"
#include "engine/NetworkInterface.h"
#include "engine/SocketAddress.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabAddresses.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <tuple>
#include <vector>

// Test frameworks print a parameter of this type by its name.
inline void PrintTo(IpAddress::Family family, std::ostream* out) {
    *out << (family == IpAddress::Family::V6 ? "IPv6" : "IPv4");
}

namespace {

using namespace std::chrono_literals;
using Family = IpAddress::Family;
using Sockets = IcmpTransportOptions::DatagramSockets;

IpAddress labHost(Family family) {
    if (family == Family::V6) {
        std::array<std::uint8_t, IpAddress::V6Size> bytes{};
        inet_pton(AF_INET6, LabAddresses::Host6, bytes.data());
        return IpAddress::fromV6(bytes);
    }
    in_addr v4{};
    inet_pton(AF_INET, LabAddresses::Host, &v4);
    return IpAddress::fromV4NetworkOrder(v4.s_addr);
}

// An ICMP datagram socket bound to the identifier; the error number when the kernel refused.
int bindThirdSocket(Family family, std::uint16_t identifier, bool shareAddress) {
    const bool v6 = family == Family::V6;
    const UniqueFd third(socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC,
                                v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP}));
    if (!third.valid()) {
        return errno;
    }
    const int on = 1;
    if (shareAddress && setsockopt(third.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return errno;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (v6) {
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_port = htons(identifier);
        std::memcpy(&address, &any, sizeof any);
        length = sizeof any;
    } else {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(identifier);
        std::memcpy(&address, &any, sizeof any);
        length = sizeof any;
    }
    return bind(third.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
}

// The address the socket is bound to; none when it cannot tell.
IpAddress boundAddress(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return fromSocketAddress(address);
}

std::uint16_t boundIdentifier(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    // The port field sits at the same place in both families' addresses.
    sockaddr_in v4{};
    std::memcpy(&v4, &address, sizeof v4);
    return ntohs(v4.sin_port);
}

class DatagramSocketPair : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        lab = std::make_unique<LabHost>();
    }

    std::unique_ptr<LabHost> lab;
};

// With a source address too (-I): both sockets are bound to it and share the identifier.
TEST_P(DatagramSocketPair, TheReadingSocketHearsTheReplyAndNoThirdSocketTakesTheIdentifier) {
    const Family family = GetParam();
    for (const IpAddress& source :
         {IpAddress{},
          *addressLiteral(family == Family::V6 ? LabAddresses::TunLocal6 : LabAddresses::TunLocal)}) {
        SCOPED_TRACE(source.isNone() ? std::string("no source") : source.toString());
        const std::size_t requestsBefore = lab->responder().requests().size();
        IcmpSocket pair;
        ASSERT_EQ(pair.open(IcmpTransportOptions::SocketKinds::DatagramOnly, family, {}, source),
                  SocketAccess::Datagram);
        ASSERT_TRUE(pair.sendsApart());
        const std::uint16_t identifier = boundIdentifier(pair.fd());
        ASSERT_NE(identifier, 0);
        EXPECT_EQ(boundIdentifier(pair.unconfirmedSendFd()), identifier);
        if (!source.isNone()) {
            EXPECT_EQ(boundAddress(pair.fd()), source);
            EXPECT_EQ(boundAddress(pair.unconfirmedSendFd()), source);
        }

        // Whether it asks to share or not, another socket cannot take our replies.
        EXPECT_EQ(bindThirdSocket(family, identifier, true), EADDRINUSE);
        EXPECT_EQ(bindThirdSocket(family, identifier, false), EADDRINUSE);

        // Run sequence 1 in the first four data bytes, as the lab host reads it.
        std::vector<std::byte> data(32, std::byte{0});
        data[0] = std::byte{1};
        std::vector<std::byte> request;
        IcmpPacket::encodeEchoRequest(request, 0, 7, data, family);
        ASSERT_EQ(pair.sendTo(labHost(family), request, ProbeOptions{}), 0);
        ASSERT_TRUE(lab->responder().waitForRequests(requestsBefore + 1, 5000ms))
            << "the request never reached the lab host";
        EXPECT_EQ(lab->responder().requests().back().identifier, identifier);

        pollfd reader{pair.fd(), POLLIN, 0};
        ASSERT_EQ(poll(&reader, 1, 5000), 1) << "no reply reached the reading socket within 5 s";
        const auto reply = pair.receive(IcmpSocket::Queue::Replies);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->message.kind, IcmpPacket::Message::Kind::EchoReply);
        EXPECT_EQ(reply->message.sequence, 7);
        // The kernel found the reading socket first: nothing more to watch, nothing on the other.
        EXPECT_EQ(pair.unconfirmedSendFd(), -1);
        EXPECT_TRUE(pair.sendsApart());
        EXPECT_FALSE(pair.receiveStray().has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Families, DatagramSocketPair, ::testing::Values(Family::V4, Family::V6),
                         [](const auto& info) {
                             return std::string(info.param == Family::V6 ? "IPv6" : "IPv4");
                         });

// Every fourth request is answered by a router's host unreachable.
constexpr std::size_t RequestCount = 12;
constexpr std::uint32_t RealErrorEvery = 4;

class DatagramWayLabTest : public ::testing::TestWithParam<std::tuple<Sockets, Family>> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        ReplyPlan plan({ReplyKind::Echo, 0ms});
        for (std::uint32_t sequence = RealErrorEvery; sequence <= RequestCount; sequence += RealErrorEvery) {
            plan.at(sequence, {ReplyKind::Unreachable, 0ms});
        }
        lab = std::make_unique<LabHost>(plan);
    }

    std::unique_ptr<LabHost> lab;
};

// ReceiverBoundFirst makes the kernel hand the first reply to the sending socket, which does not
// ask for errors: unless the run reads that reply there and goes over to one socket that does,
// the reply is lost and every error after it too, and those requests time out instead.
TEST_P(DatagramWayLabTest, RepliesAndTheCausesOfErrorsAllArrive) {
    const auto [sockets, family] = GetParam();
    const bool v6 = family == Family::V6;
    IcmpTransportOptions options;
    options.socketKinds = IcmpTransportOptions::SocketKinds::DatagramOnly;
    options.datagramSockets = sockets;
    PingSession session(options);
    session.start(v6 ? LabAddresses::Host6 : LabAddresses::Host, 20, 1000, 32);
    ASSERT_TRUE(session.waitForResults(RequestCount, 10000ms))
        << "only " << session.results().size() << " results within 10 s";
    session.pinger.Stop();
    EXPECT_EQ(session.pinger.socketAccess(), SocketAccess::Datagram);
    const auto results = session.results();
    for (std::size_t index = 0; index < RequestCount; ++index) {
        SCOPED_TRACE("request " + std::to_string(index + 1));
        if ((index + 1) % RealErrorEvery == 0) {
            EXPECT_EQ(results[index].code, ResultCode::Failed);
            EXPECT_EQ(results[index].cause, FailureCause::HostUnreachable);
            EXPECT_EQ(results[index].reporterAddress.toString(),
                      v6 ? LabAddresses::Router6 : LabAddresses::Router);
        } else {
            EXPECT_GE(results[index].code, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, DatagramWayLabTest,
                         ::testing::Combine(::testing::Values(Sockets::Apart, Sockets::Joined,
                                                              Sockets::ReceiverBoundFirst),
                                            ::testing::Values(Family::V4, Family::V6)),
                         [](const auto& info) {
                             const Sockets sockets = std::get<0>(info.param);
                             const char* way = sockets == Sockets::Apart    ? "Apart"
                                               : sockets == Sockets::Joined ? "Joined"
                                                                            : "ReceiverBoundFirst";
                             return std::string(way) +
                                    (std::get<1>(info.param) == Family::V6 ? "IPv6" : "IPv4");
                         });

// A raw socket sees every echo reply of the host: with the kernel's filter on its identifier the
// replies to another identifier never reach it, while the errors, which quote a request of any
// identifier, still do.
class RawSocketFilter : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Raw);
        lab = std::make_unique<LabHost>(ReplyPlan().at(3, {ReplyKind::Unreachable}));
    }

    std::unique_ptr<LabHost> lab;
};

TEST_P(RawSocketFilter, PassesOurRepliesAndEveryErrorOnly) {
    const Family family = GetParam();
    IcmpSocket raw;
    ASSERT_EQ(raw.open(IcmpTransportOptions::SocketKinds::RawOnly, family), SocketAccess::Raw);
    constexpr std::uint16_t Ours = 0x5A17;
    constexpr std::uint16_t Theirs = Ours + 1;
    ASSERT_EQ(raw.keepEchoRepliesOf(Ours), 0);
    // Each request carries its run sequence number in the first data byte, as the lab host reads it.
    const auto send = [&](std::uint16_t identifier, std::uint8_t runSequence) {
        std::vector<std::byte> data(32, std::byte{0});
        data[0] = std::byte{runSequence};
        std::vector<std::byte> request;
        IcmpPacket::encodeEchoRequest(request, identifier, runSequence, data, family);
        ASSERT_EQ(raw.sendTo(labHost(family), request, ProbeOptions{}), 0);
        ASSERT_TRUE(lab->responder().waitForRequests(runSequence, 5000ms)) << "request " << int{runSequence};
    };
    const auto next = [&]() -> std::optional<IcmpSocket::Received> {
        pollfd reader{raw.fd(), POLLIN, 0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (poll(&reader, 1, 5000) != 1) {
                return std::nullopt;
            }
            // A raw socket also reads what it cannot decode; only what it can counts.
            if (auto received = raw.receive(IcmpSocket::Queue::Replies);
                received && received->message.kind != IcmpPacket::Message::Kind::Ignored) {
                return received;
            }
        }
        return std::nullopt;
    };

    // The reply to another identifier is answered first, and then ours: ours is the first read.
    send(Theirs, 1);
    send(Ours, 2);
    auto reply = next();
    ASSERT_TRUE(reply.has_value()) << "no reply of ours within 5 s";
    EXPECT_EQ(reply->message.kind, IcmpPacket::Message::Kind::EchoReply);
    EXPECT_EQ(reply->message.identifier, Ours);
    EXPECT_EQ(reply->message.sequence, 2);
    // A router's error about a request of another identifier still comes through.
    send(Theirs, 3);
    auto error = next();
    ASSERT_TRUE(error.has_value()) << "no error within 5 s";
    EXPECT_EQ(error->message.kind, IcmpPacket::Message::Kind::Error);
    EXPECT_EQ(error->message.sequence, 3);
}

INSTANTIATE_TEST_SUITE_P(Families, RawSocketFilter, ::testing::Values(Family::V4, Family::V6),
                         [](const auto& info) {
                             return std::string(info.param == Family::V6 ? "IPv6" : "IPv4");
                         });

} // namespace
