// The engine against the kernel's ICMP stack on loopback, inside this process's private network
// namespace, through both socket kinds.
#include "engine/CPinger.h"
#include "engine/EchoRequest.h"
#include "engine/IcmpEchoTransport.h"
#include "engine/IcmpPacket.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

// Test frameworks print a parameter of this type by its name.
void PrintTo(IpAddress::Family family, std::ostream* out) {
    *out << (family == IpAddress::Family::V6 ? "IPv6" : family == IpAddress::Family::V4 ? "IPv4" : "None");
}

namespace {

using namespace std::chrono_literals;
using SocketPath = LabNetwork::SocketPath;

const std::uint32_t Loopback = htonl(INADDR_LOOPBACK);

class Session {
public:
    explicit Session(IcmpTransportOptions options = {}) : pinger(options) {}

    void Start(const std::string& host, std::int32_t interval, std::int32_t timeout,
               std::int32_t payloadSize) {
        pinger.SetSettings(interval, timeout, payloadSize);
        pinger.Start(host, [this](const PingResult& result) { collect(result); });
    }
    // Request results, the resolution not counted.
    bool WaitForResults(std::size_t count, std::chrono::seconds limit = 20s) {
        std::unique_lock guard(lock_);
        return arrived_.wait_for(guard, limit, [&] { return results_.size() >= count + 1; });
    }
    std::vector<PingResult> Results() {
        std::lock_guard guard(lock_);
        return results_;
    }

    CPinger pinger;

private:
    void collect(const PingResult& result) {
        std::lock_guard guard(lock_);
        results_.push_back(result);
        arrived_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<PingResult> results_;
};

void WriteSysctl(const char* path, const char* value) {
    std::ofstream file(path);
    file << value << std::flush;
    ASSERT_TRUE(file) << path;
}

class KernelPing : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
};

struct LoopbackCase {
    const char* name;
    SocketPath path;
    std::uint16_t firstSequence;
    std::int32_t payloadSize;
    const char* host = "127.0.0.1";
    const char* address = "127.0.0.1";
    friend void PrintTo(const LoopbackCase& row, std::ostream* out) { *out << row.name; }
};

class KernelLoopback : public KernelPing, public testing::WithParamInterface<LoopbackCase> {};

// Every request gets its reply, matched through the chosen socket kind, across the sequence wrap
// where the row starts near it, at both payload bounds, over IPv4 and IPv6.
TEST_P(KernelLoopback, EveryRequestGetsItsReply) {
    const LoopbackCase& row = GetParam();
    if (std::string(row.host).ends_with(".test")) {
        addrinfo* list = nullptr;
        if (getaddrinfo("vardelo-ipv6-only.test", nullptr, nullptr, &list) != 0) {
            GTEST_SKIP() << "the test's own /etc/hosts is not in place (no mount namespace)";
        }
        freeaddrinfo(list);
    }
    LabNetwork::allowSocketPath(row.path);
    IcmpTransportOptions options;
    options.firstSequence = row.firstSequence;
    Session session(options);
    constexpr std::size_t count = 12;
    session.Start(row.host, 50, 2000, row.payloadSize);
    ASSERT_TRUE(session.WaitForResults(count));
    session.pinger.Stop();

    EXPECT_EQ(session.pinger.socketAccess(),
              row.path == SocketPath::Datagram ? SocketAccess::Datagram : SocketAccess::Raw);
    EXPECT_EQ(session.pinger.resolvedAddress().toString(), row.address);
    const auto results = session.Results();
    ASSERT_GE(results.size(), count + 1);
    EXPECT_EQ(results[0].sendTime, 0);
    EXPECT_EQ(results[0].code, ResultCode::ResolutionFinished);
    std::vector<std::int32_t> roundTrips;
    for (std::size_t index = 1; index < results.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_GE(results[index].code, 0) << "loopback answers every request";
        EXPECT_GT(results[index].rttMicroseconds, 0);
        EXPECT_EQ(results[index].code,
                  roundToMilliseconds(std::chrono::microseconds(results[index].rttMicroseconds)));
        roundTrips.push_back(results[index].rttMicroseconds);
        if (index > 1) {
            EXPECT_GT(results[index].sendTime, results[index - 1].sendTime);
        }
    }
    // The round trips are measured in microseconds, not counted in whole milliseconds: a clock of
    // milliseconds would make every one a multiple of 1000. How long a busy machine holds an echo
    // is not bounded here; that the times are positive and round to their codes is checked above.
    EXPECT_FALSE(std::all_of(roundTrips.begin(), roundTrips.end(),
                             [](std::int32_t microseconds) { return microseconds % 1000 == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelLoopback,
    testing::Values(
        LoopbackCase{"Datagram", SocketPath::Datagram, 1, 32}, LoopbackCase{"Raw", SocketPath::Raw, 1, 32},
        LoopbackCase{"DatagramAcrossSequenceWrap", SocketPath::Datagram, 0xFFFA, 32},
        LoopbackCase{"RawAcrossSequenceWrap", SocketPath::Raw, 0xFFFA, 32},
        LoopbackCase{"DatagramNoData", SocketPath::Datagram, 1, 0},
        LoopbackCase{"RawNoData", SocketPath::Raw, 1, 0},
        LoopbackCase{"DatagramOneByte", SocketPath::Datagram, 1, 1},
        LoopbackCase{"RawOneByte", SocketPath::Raw, 1, 1},
        LoopbackCase{"DatagramLargestPayload", SocketPath::Datagram, 1, 65500},
        LoopbackCase{"RawLargestPayload", SocketPath::Raw, 1, 65500},
        LoopbackCase{"V6Datagram", SocketPath::Datagram, 1, 32, "::1", "::1"},
        LoopbackCase{"V6Raw", SocketPath::Raw, 1, 32, "::1", "::1"},
        LoopbackCase{"V6DatagramAcrossSequenceWrap", SocketPath::Datagram, 0xFFFA, 32, "::1", "::1"},
        LoopbackCase{"V6RawAcrossSequenceWrap", SocketPath::Raw, 0xFFFA, 32, "::1", "::1"},
        LoopbackCase{"V6DatagramOneByte", SocketPath::Datagram, 1, 1, "::1", "::1"},
        LoopbackCase{"V6RawNoData", SocketPath::Raw, 1, 0, "::1", "::1"},
        LoopbackCase{"V6DatagramLargestPayload", SocketPath::Datagram, 1, 65500, "::1", "::1"},
        LoopbackCase{"V6RawLargestPayload", SocketPath::Raw, 1, 65500, "::1", "::1"},
        LoopbackCase{"V6LongForm", SocketPath::Raw, 1, 32, "0:0:0:0:0:0:0:1", "::1"},
        // Only an IPv6 address in the test's own /etc/hosts.
        LoopbackCase{"V6OnlyName", SocketPath::Datagram, 1, 32, "vardelo-ipv6-only.test", "::1"},
        // An IPv4 address in IPv6 form is pinged over IPv4, on either path.
        LoopbackCase{"MappedV4Datagram", SocketPath::Datagram, 1, 32, "::ffff:127.0.0.1", "127.0.0.1"},
        LoopbackCase{"MappedV4Raw", SocketPath::Raw, 1, 32, "::ffff:127.0.0.1", "127.0.0.1"},
        // In the test's own /etc/hosts as xn--bcher-kva.test; this process keeps the C
        // locale, in which the resolver's own conversion knows no letter beyond ASCII.
        LoopbackCase{"InternationalName", SocketPath::Datagram, 1, 32,
                     "b\xC3\xBC"
                     "cher.test",
                     "127.0.0.1"},
        LoopbackCase{"InternationalNameInCapitals", SocketPath::Datagram, 1, 32,
                     "B\xC3\x9C"
                     "CHER.test",
                     "127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// With the kernel ignoring echo requests nothing answers: each request times out (a timeout
// setting of 100 still waits the 1200 ms floor), and Stop with about a hundred requests in flight
// drops them all unreported.
TEST_F(KernelPing, UnansweredRequestsTimeOutAndStopDropsTheRest) {
    LabNetwork::allowSocketPath(SocketPath::Datagram);
    WriteSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1");
    Session session;
    session.Start("127.0.0.1", 10, 100, 32);
    ASSERT_TRUE(session.WaitForResults(3));
    session.pinger.Stop();
    const auto results = session.Results();
    WriteSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0");
    ASSERT_GE(results.size(), 4U);
    EXPECT_EQ(results[0].code, ResultCode::ResolutionFinished);

    for (std::size_t index = 1; index < results.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(results[index].code, ResultCode::TimedOut);
    }
}

// A size no IPv4 datagram (or IPv6 packet) can carry is refused at each send, and the run goes on.
TEST_F(KernelPing, OversizedPayloadFailsEachRequest) {
    LabNetwork::allowSocketPath(SocketPath::Datagram);
    const struct {
        const char* host;
        std::int32_t size;
    } rows[] = {{"127.0.0.1", 65508}, {"127.0.0.1", 2'000'000'000}, {"::1", 65528}, {"::1", 2'000'000'000}};
    for (const auto& [host, size] : rows) {
        SCOPED_TRACE(std::string(host) + " " + std::to_string(size));
        Session session;
        session.Start(host, 10, 2000, size);
        ASSERT_TRUE(session.WaitForResults(3));
        session.pinger.Stop();
        const auto results = session.Results();
        for (std::size_t index = 1; index < results.size(); ++index) {
            EXPECT_EQ(results[index].code, ResultCode::Failed);
        }
    }
}

// What each kind of bad host name gives: the one resolution result with address 0, no socket, no
// request.
struct NameCase {
    const char* name;
    std::string host;
    friend void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }
};

class KernelUnresolvable : public KernelPing, public testing::WithParamInterface<NameCase> {};

TEST_P(KernelUnresolvable, GivesOneResolutionResultWithAddressZero) {
    const NameCase& row = GetParam();
    LabNetwork::allowSocketPath(SocketPath::Datagram);
    Session session;
    session.Start(row.host, 10, 2000, 32);
    ASSERT_TRUE(session.WaitForResults(0));
    session.pinger.Stop();

    const auto results = session.Results();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].sendTime, 0);
    EXPECT_EQ(results[0].code, ResultCode::ResolutionFinished);
    EXPECT_TRUE(session.pinger.resolvedAddress().isNone());
    EXPECT_EQ(session.pinger.socketAccess(), SocketAccess::Unknown);
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelUnresolvable,
                         testing::Values(NameCase{"UnknownName", "no-such-host.invalid"},
                                         NameCase{"AllZeroV6Address", "::"}, NameCase{"Blanks", "   "},
                                         NameCase{"LongName", std::string(300, 'a')},
                                         NameCase{"HugeName", std::string(70000, 'b')},
                                         NameCase{"AllZeroAddress", "0.0.0.0"},
                                         NameCase{"EmbeddedNul", std::string("127.0.0.1\0x", 11)}),
                         [](const auto& info) { return std::string(info.param.name); });

void DropRawSocketCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capget, &header, data);
    data[0].effective &= ~(1U << CAP_NET_RAW);
    data[0].permitted &= ~(1U << CAP_NET_RAW);
    syscall(SYS_capset, &header, data);
}

// Without CAP_NET_RAW and outside ping_group_range neither socket opens: the owner learns it
// with the resolution result, and every request fails. Runs in a child process, which alone
// loses the capability.
TEST_F(KernelPing, NoPermissionForEitherSocketFailsEveryRequest) {
    LabNetwork::allowSocketPath(SocketPath::Raw);
    EXPECT_EXIT(
        {
            DropRawSocketCapability();
            // Nor may a helper be found: its capability would open the raw socket.
            IcmpTransportOptions noHelper;
            noHelper.helperPath = "/nonexistent/vardelo-icmp-helper";
            Session session(noHelper);
            session.Start("127.0.0.1", 10, 2000, 32);
            const bool arrived = session.WaitForResults(3);
            session.pinger.Stop();
            bool allFailed = arrived;
            for (std::size_t index = 1; index < session.Results().size(); ++index) {
                allFailed = allFailed && session.Results()[index].code == ResultCode::Failed;
            }
            const bool denied = session.pinger.socketAccess() == SocketAccess::Denied;
            std::fprintf(stderr, "arrived=%d denied=%d allFailed=%d\n", arrived, denied, allFailed);
            std::_Exit(arrived && denied && allFailed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "arrived=1 denied=1 allFailed=1");
}

// The wait comes back at once when woken, whether the wake came before or during it, however
// far its deadline; a drain's wait does not listen.
struct ChecksumCase {
    const char* name;
    SocketPath path;
    IpAddress::Family family;
    ProbeOptions::Checksum checksum;
    friend void PrintTo(const ChecksumCase& row, std::ostream* out) { *out << row.name; }
};

class KernelChecksum : public KernelPing, public testing::WithParamInterface<ChecksumCase> {};

// The requests as loopback delivers them to a raw socket of the test's own: a path's probes all
// carry one checksum, whoever fills in the identifier (the kernel on a datagram socket), and two
// hops of a round, each with a socket and an identifier of its own, carry the same one; a plain
// echo's checksum changes with each sequence.
TEST_P(KernelChecksum, ConstantChecksumHoldsOnTheWire) {
    const ChecksumCase& row = GetParam();
    const bool v6 = row.family == IpAddress::Family::V6;
    const int protocol = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    const int capture = socket(v6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    ASSERT_GE(capture, 0) << "a raw socket to see the requests";
    LabNetwork::allowSocketPath(row.path);
    ProbeOptions probe;
    probe.checksum = row.checksum;
    const bool constant = row.checksum == ProbeOptions::Checksum::Constant;
    std::vector<std::unique_ptr<CPinger>> pingers;
    for (int hop = 0; hop < (constant ? 2 : 1); ++hop) {
        pingers.push_back(std::make_unique<CPinger>(IcmpTransportOptions{}, probe));
        pingers.back()->SetSettings(20, 2000, 32);
        pingers.back()->Start(v6 ? "::1" : "127.0.0.1", [](const PingResult&) {});
    }

    constexpr std::size_t wanted = 8;
    // Per identifier: the checksums and the sequences seen.
    std::map<std::uint16_t, std::vector<std::uint16_t>> checksums;
    std::map<std::uint16_t, std::set<std::uint16_t>> sequences;
    const auto enough = [&] {
        return checksums.size() == pingers.size() &&
               std::all_of(checksums.begin(), checksums.end(),
                           [](const auto& seen) { return seen.second.size() >= wanted; });
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{capture, POLLIN, 0};
        poll(&ready, 1, 100);
        std::byte packet[2048];
        const ssize_t length = recv(capture, packet, sizeof packet, 0);
        const std::size_t icmp = v6 ? 0 : 20;
        if (length < static_cast<ssize_t>(icmp + 8 + 32) ||
            static_cast<std::uint8_t>(packet[icmp]) !=
                (v6 ? IcmpPacket::V6EchoRequestType : IcmpPacket::EchoRequestType)) {
            continue;
        }
        const auto word = [&](std::size_t at) {
            return static_cast<std::uint16_t>((static_cast<int>(packet[at]) << 8) |
                                              static_cast<int>(packet[at + 1]));
        };
        checksums[word(icmp + 4)].push_back(word(icmp + 2));
        sequences[word(icmp + 4)].insert(word(icmp + 6));
    }
    for (const auto& pinger : pingers) {
        pinger->Stop();
    }
    close(capture);
    ASSERT_TRUE(enough()) << wanted << " requests of each of " << pingers.size()
                          << " identifiers seen on loopback within 20 s";
    std::set<std::uint16_t> distinct;
    for (const auto& [identifier, seen] : checksums) {
        EXPECT_EQ(sequences[identifier].size(), seen.size()) << "identifier " << identifier;
        distinct.insert(seen.begin(), seen.end());
    }
    if (constant) {
        EXPECT_EQ(distinct.size(), 1u);
    } else {
        EXPECT_EQ(distinct.size(), checksums.begin()->second.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelChecksum,
                         testing::Values(ChecksumCase{"Datagram", SocketPath::Datagram, IpAddress::Family::V4,
                                                      ProbeOptions::Checksum::Constant},
                                         ChecksumCase{"Raw", SocketPath::Raw, IpAddress::Family::V4,
                                                      ProbeOptions::Checksum::Constant},
                                         ChecksumCase{"V6Datagram", SocketPath::Datagram,
                                                      IpAddress::Family::V6,
                                                      ProbeOptions::Checksum::Constant},
                                         ChecksumCase{"V6Raw", SocketPath::Raw, IpAddress::Family::V6,
                                                      ProbeOptions::Checksum::Constant},
                                         ChecksumCase{"PlainEchoDatagram", SocketPath::Datagram,
                                                      IpAddress::Family::V4, ProbeOptions::Checksum::Free}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelPing, WakeEndsAListeningWaitAtOnce) {
    IcmpEchoTransport transport;
    InFlightQueue inFlight;
    ASSERT_NE(transport.open(inFlight, IpAddress::fromV4NetworkOrder(Loopback)), SocketAccess::Denied);
    SteadyMonotonicClock clock;

    // The wake comes once this thread sits in the wait's poll, as /proc shows it: a wake before
    // the wait would be kept for it and prove nothing about ending one.
    const pid_t waiter = gettid();
    bool sawTheWait = false;
    std::thread waker([&] {
        const auto giveUpAt = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            std::ifstream call("/proc/self/task/" + std::to_string(waiter) + "/syscall");
            long number = -1;
            sawTheWait = call >> number && number == SYS_ppoll;
            if (sawTheWait || std::chrono::steady_clock::now() > giveUpAt) {
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        transport.wake();
    });
    EXPECT_EQ(transport.wait(clock.now() + 60s, WakeHandling::Listen), WaitOutcome::Woken);
    waker.join();
    EXPECT_TRUE(sawTheWait) << "waited 10 s for the wait to block in ppoll";
    // The wake went with the wait it ended: the next one waits again, listening or not.
    EXPECT_EQ(transport.wait(clock.now() + 20ms, WakeHandling::Listen), WaitOutcome::DeadlineReached);
    transport.wake();
    EXPECT_EQ(transport.wait(clock.now() + 20ms, WakeHandling::Ignore), WaitOutcome::DeadlineReached);
    EXPECT_EQ(transport.wait(clock.now() + 60s, WakeHandling::Listen), WaitOutcome::Woken)
        << "a wake that a wait ignored is still there for the next listening one";
}

const IpAddress V6Loopback = IpAddress::fromV6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

class KernelLateRead : public KernelPing,
                       public testing::WithParamInterface<std::tuple<SocketPath, IpAddress::Family>> {};

// A reply that sits in the socket while the worker is busy still gets the time it arrived at.
// On a loaded machine the kernel may itself hold the echo on loopback for the whole sleep, and then
// the reply truly arrives late; so a few tries are allowed, and a clock taken at read time fails all.
TEST_P(KernelLateRead, RoundTripTimeComesFromTheKernelTimestamp) {
    const auto [path, family] = GetParam();
    const IpAddress destination =
        family == IpAddress::Family::V6 ? V6Loopback : IpAddress::fromV4NetworkOrder(Loopback);
    LabNetwork::allowSocketPath(path);
    constexpr int Tries = 3;
    std::vector<std::int32_t> roundTrips;
    for (int attempt = 0; attempt < Tries; ++attempt) {
        IcmpEchoTransport transport;
        InFlightQueue inFlight;
        ASSERT_NE(transport.open(inFlight, destination), SocketAccess::Denied);
        SteadyMonotonicClock clock;
        inFlight.push_back(std::make_unique<EchoRequest>());
        const std::vector<std::byte> payload(32, std::byte{1});
        inFlight.front()->Send(transport, destination, payload, 2000);
        ASSERT_FALSE(inFlight.front()->isFailed());

        // The worker busy elsewhere: the sleep is the scenario, the reply waiting unread.
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(transport.wait(clock.now() + 5s, WakeHandling::Listen), WaitOutcome::FrontFinished);
        const std::int32_t roundTrip = inFlight.front()->Decode();
        ASSERT_GE(roundTrip, 0);
        roundTrips.push_back(roundTrip);
        if (roundTrip < 150) {
            return;
        }
    }
    ADD_FAILURE() << "the 300 ms the reply waited unread must not count; round trips: "
                  << testing::PrintToString(roundTrips);
}

INSTANTIATE_TEST_SUITE_P(Paths, KernelLateRead,
                         testing::Combine(testing::Values(SocketPath::Datagram, SocketPath::Raw),
                                          testing::Values(IpAddress::Family::V4, IpAddress::Family::V6)),
                         [](const auto& info) {
                             return std::string(LabNetwork::nameOf(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) == IpAddress::Family::V6 ? "V6" : "V4");
                         });

} // namespace
