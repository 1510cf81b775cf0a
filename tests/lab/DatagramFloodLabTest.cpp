// A datagram socket hears of every ICMP error that quotes its identifier, and one that waits when
// a request is sent fails that send, whoever the error was about. Here a flood of such errors,
// each quoting a request the run never sent, arrives through the whole of a 10 ms run: every
// request must still go out and come back, and the lab host's own errors must fail theirs with
// their cause. The test tells the flood's rate as the kernel counted it, and fails when the
// machine could not make it high enough to prove anything.
#include "engine/CPinger.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

// Test frameworks print a parameter of this type by its name.
inline void PrintTo(IpAddress::Family family, std::ostream* out) {
    *out << (family == IpAddress::Family::V6 ? "IPv6" : "IPv4");
}

namespace {

using namespace std::chrono_literals;
using Family = IpAddress::Family;

constexpr std::size_t RequestCount = 300;
constexpr std::int32_t Interval = 10;
// Every 50th request the lab host answers with destination unreachable: those fail, truly.
constexpr std::uint32_t RealErrorEvery = 50;
// Far from every sequence of the run (which starts at 1), so no forged error matches a request.
constexpr std::uint16_t ForeignSequence = 40000;

// The flood asks for this many errors a second, in bursts, on a fixed schedule; a thread that
// falls behind skips what it missed instead of catching up, so the rate it reaches is what the
// machine allowed. The drain-and-retry send loop that this test first caught failed requests at
// 40,000 a second in bursts of 10; below the minimum, errors would be too sparse at each send to
// prove anything (a slow or busy two-core machine reaches several times the minimum).
constexpr double FloodRate = 200000;
constexpr double MinimumFloodRate = 20000;
constexpr unsigned FloodBurst = 10;
constexpr auto FloodLimit = 30s;

std::uint16_t checksum(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t index = from; index + 1 < from + length; index += 2) {
        sum += static_cast<std::uint32_t>(bytes[index] << 8 | bytes[index + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(bytes[from + length - 1] << 8);
    }
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Destination unreachable (host) quoting an echo request from us to the lab host with the run's
// identifier and a sequence the run never used: IPv4 ICMP, the IP header added by the kernel.
std::vector<std::uint8_t> foreignErrorV4(std::uint16_t identifier, std::uint16_t sequence) {
    std::vector<std::uint8_t> packet(8 + 20 + 8 + 32, 0);
    packet[0] = 3; // destination unreachable
    packet[1] = 1; // host
    std::uint8_t* inner = packet.data() + 8;
    inner[0] = 0x45;
    inner[3] = 20 + 8 + 32;
    inner[8] = 64;
    inner[9] = IPPROTO_ICMP;
    inet_pton(AF_INET, LabAddresses::TunLocal, inner + 12);
    inet_pton(AF_INET, LabAddresses::Host, inner + 16);
    std::uint8_t* request = inner + 20;
    request[0] = 8;
    request[4] = static_cast<std::uint8_t>(identifier >> 8);
    request[5] = static_cast<std::uint8_t>(identifier);
    request[6] = static_cast<std::uint8_t>(sequence >> 8);
    request[7] = static_cast<std::uint8_t>(sequence);
    const std::uint16_t sum = checksum(packet, 0, packet.size());
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);
    return packet;
}

// The same over ICMPv6 (address unreachable), its checksum filled in by the kernel.
std::vector<std::uint8_t> foreignErrorV6(std::uint16_t identifier, std::uint16_t sequence) {
    std::vector<std::uint8_t> packet(8 + 40 + 8 + 32, 0);
    packet[0] = 1; // destination unreachable
    packet[1] = 3; // address unreachable
    std::uint8_t* inner = packet.data() + 8;
    inner[0] = 0x60;
    inner[5] = 8 + 32;
    inner[6] = IPPROTO_ICMPV6;
    inner[7] = 64;
    inet_pton(AF_INET6, LabAddresses::TunLocal6, inner + 8);
    inet_pton(AF_INET6, LabAddresses::Host6, inner + 24);
    std::uint8_t* request = inner + 40;
    request[0] = 128;
    request[4] = static_cast<std::uint8_t>(identifier >> 8);
    request[5] = static_cast<std::uint8_t>(identifier);
    request[6] = static_cast<std::uint8_t>(sequence >> 8);
    request[7] = static_cast<std::uint8_t>(sequence);
    return packet;
}

// ICMP destination-unreachable messages this namespace's kernel has taken in, of one family: the
// forged errors reach the kernel (and from it the run's socket) only as far as this counts them.
std::uint64_t destinationUnreachablesReceived(bool v6) {
    std::ifstream file(v6 ? "/proc/net/snmp6" : "/proc/net/snmp");
    std::string line;
    if (v6) {
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string name;
            std::uint64_t value = 0;
            if (fields >> name >> value && name == "Icmp6InDestUnreachs") {
                return value;
            }
        }
        return 0;
    }
    // Two "Icmp:" lines, the names and then the values.
    std::vector<std::string> names;
    while (std::getline(file, line)) {
        if (line.rfind("Icmp: ", 0) != 0) {
            continue;
        }
        std::istringstream fields(line.substr(6));
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        if (names.empty()) {
            names = words;
            continue;
        }
        for (std::size_t index = 0; index < names.size() && index < words.size(); ++index) {
            if (names[index] == "InDestUnreachs") {
                return std::stoull(words[index]);
            }
        }
    }
    return 0;
}

class DatagramFloodLabTest : public ::testing::TestWithParam<Family> {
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

TEST_P(DatagramFloodLabTest, ForeignErrorsNeitherFailNorHoldBackARequest) {
    const bool v6 = GetParam() == Family::V6;
    PingSession session;
    session.start(v6 ? LabAddresses::Host6 : LabAddresses::Host, Interval, 2000, 32);
    // The kernel picked the run's identifier; the first request tells it.
    ASSERT_TRUE(lab->responder().waitForRequests(1, 5000ms));
    const std::uint16_t identifier = lab->responder().requests().front().identifier;

    std::atomic<bool> flooding = true;
    std::atomic<std::size_t> forged = 0;
    std::atomic<int> floodError = 0;
    std::thread flood([&] {
        // The schedule's sleeps are short: the default 50 us timer slack would stretch them.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC,
                              v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
        if (fd < 0) {
            floodError = errno;
            return;
        }
        sockaddr_storage target{};
        socklen_t length = 0;
        if (v6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            inet_pton(AF_INET6, LabAddresses::TunLocal6, &address.sin6_addr);
            std::memcpy(&target, &address, sizeof address);
            length = sizeof address;
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            inet_pton(AF_INET, LabAddresses::TunLocal, &address.sin_addr);
            std::memcpy(&target, &address, sizeof address);
            length = sizeof address;
        }
        auto packet =
            v6 ? foreignErrorV6(identifier, ForeignSequence) : foreignErrorV4(identifier, ForeignSequence);
        iovec data{packet.data(), packet.size()};
        std::array<mmsghdr, FloodBurst> burst{};
        for (mmsghdr& message : burst) {
            message.msg_hdr.msg_name = &target;
            message.msg_hdr.msg_namelen = length;
            message.msg_hdr.msg_iov = &data;
            message.msg_hdr.msg_iovlen = 1;
        }
        // Bounded in time and count, whatever the run does.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(FloodBurst / FloodRate));
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + FloodLimit;
        const auto countLimit = static_cast<std::size_t>(FloodRate * 60);
        auto next = start;
        while (flooding && forged < countLimit) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) {
                break;
            }
            if (now < next) {
                std::this_thread::sleep_until(next);
                continue;
            }
            const int sent = sendmmsg(fd, burst.data(), FloodBurst, 0);
            if (sent > 0) {
                forged += static_cast<std::size_t>(sent);
            } else if (errno != EINTR && errno != ENOBUFS && errno != EAGAIN) {
                floodError = errno;
                break;
            }
            next = std::max(next + period, now - period);
        }
        close(fd);
    });

    const std::uint64_t countedBefore = destinationUnreachablesReceived(v6);
    const auto floodStart = std::chrono::steady_clock::now();
    const bool complete = session.waitForResults(RequestCount, 20000ms);
    const double floodSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    const std::uint64_t countedAfter = destinationUnreachablesReceived(v6);
    flooding = false;
    flood.join();
    session.pinger.Stop();
    ASSERT_TRUE(complete) << "only " << session.results().size() << " results";
    EXPECT_EQ(session.pinger.socketAccess(), SocketAccess::Datagram);
    ASSERT_EQ(floodError.load(), 0) << "the flood's raw socket failed: " << std::strerror(floodError.load());

    // The kernel's own count of what reached it during the run, the lab host's errors left out.
    const double floodRate =
        static_cast<double>(countedAfter - countedBefore - RequestCount / RealErrorEvery) / floodSeconds;
    std::cout << "flood: " << countedAfter - countedBefore << " errors in " << floodSeconds << " s, "
              << static_cast<long>(floodRate) << " a second (" << forged.load() << " forged)\n";
    RecordProperty("flood_errors_per_second", std::to_string(static_cast<long>(floodRate)));
    EXPECT_GE(floodRate, MinimumFloodRate) << "the flood was too thin to prove anything";

    const auto results = session.results();
    std::size_t realErrors = 0;
    for (std::size_t index = 0; index < RequestCount; ++index) {
        SCOPED_TRACE("request " + std::to_string(index + 1));
        if ((index + 1) % RealErrorEvery == 0) {
            // The lab host's router said so, and the flood did not drown it.
            EXPECT_EQ(results[index].code, ResultCode::Failed);
            EXPECT_EQ(results[index].cause, FailureCause::HostUnreachable);
            EXPECT_EQ(results[index].reporterAddress.toString(),
                      v6 ? LabAddresses::Router6 : LabAddresses::Router);
            ++realErrors;
        } else {
            EXPECT_GE(results[index].code, 0);
        }
    }
    EXPECT_EQ(realErrors, RequestCount / RealErrorEvery);
    // Every request went out, each once and in order. The grid may have sent one or two more
    // between the last result and the stop; those are not counted.
    const auto requests = lab->responder().requests();
    ASSERT_GE(requests.size(), RequestCount);
    for (std::size_t index = 0; index < RequestCount; ++index) {
        if (requests[index].runSequence != index + 1) {
            ADD_FAILURE() << "request " << index + 1 << " arrived as run sequence "
                          << requests[index].runSequence;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, DatagramFloodLabTest, ::testing::Values(Family::V4, Family::V6),
                         [](const auto& info) {
                             return std::string(info.param == Family::V6 ? "IPv6" : "IPv4");
                         });

} // namespace
