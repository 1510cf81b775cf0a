// The privileged helper as the engine runs it, on loopback: one echo request per command and the
// reply with its kernel stamp, no capability left once its socket is open, and every start it
// refuses. What an unprivileged user can and cannot make of it is in tests/lab/HelperLabTest.
#include "engine/IcmpHelper.h"

#include "engine/EchoPayload.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string HelperPath = VARDELO_TEST_HELPER_PATH;

// Returns the first word after the colon, so "CapEff:" followed by a tab and sixteen zeros gives
// the sixteen zeros. If the process is gone or the field is absent the result is empty, which
// fails the comparisons instead of passing for a zero capability set.
std::string statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 tests for a prefix only. The colon keeps a field from matching
        // another whose name merely begins the same way.
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            std::string first;
            fields >> first;
            return first;
        }
    }
    return {};
}

struct LoopbackCase {
    const char* name;
    IpAddress address;
    friend void PrintTo(const LoopbackCase& row, std::ostream* out) { *out << row.name; }
};

class IcmpHelperLoopback : public ::testing::TestWithParam<LoopbackCase> {};

// As root the helper opens its raw socket without a file capability, and drops root's capabilities
// like a file capability.
TEST_P(IcmpHelperLoopback, SendsEachRequestAndPassesOnItsReplyWithoutAnyCapability) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the helper has no capability in the build tree; only root opens raw sockets";
    }
    IcmpHelper helper;
    // The -1 stands where another test passes an eventfd, so here nothing can wake the start
    // early. The capabilities are read right after it returns, without waiting: the helper must
    // have dropped them by the time start reports success.
    ASSERT_EQ(helper.start(HelperPath, GetParam().address, -1, 10s), 0);
    EXPECT_EQ(statusField(helper.pid(), "CapEff"), "0000000000000000");
    EXPECT_EQ(statusField(helper.pid(), "CapPrm"), "0000000000000000");
    EXPECT_EQ(statusField(helper.pid(), "NoNewPrivs"), "1");

    // The payload below is a span and owns no bytes, so payloads lives outside the loop and
    // outlasts the comparison with the reply.
    EchoPayload payloads;
    // 0xFFFF followed by 0 are the two ends of the 16-bit range and the step across its wrap.
    for (std::uint16_t sequence : {std::uint16_t{7}, std::uint16_t{0xFFFF}, std::uint16_t{0}}) {
        SCOPED_TRACE("sequence " + std::to_string(sequence));
        // The run sequence number is deliberately another number than the ICMP sequence: 1000 +
        // 0xFFFF is 66535, which does not fit 16 bits.
        const std::span<const std::byte> payload = payloads.prepare(1000U + sequence, 56);
        std::vector<IcmpSocket::Received> received;
        // sendEcho gets this callback too, so a message it passes on while sending lands in the
        // same vector, and the wait loop below then has nothing left to wait for.
        const auto keep = [&](const IcmpSocket::Received& message) { received.push_back(message); };
        std::chrono::nanoseconds sentAt{};
        const auto before = std::chrono::steady_clock::now().time_since_epoch();
        ASSERT_EQ(helper.sendEcho(sequence, ProbeOptions{}, payload, sentAt, keep), 0);
        // The two readings of the steady clock bracket the send time. That holds only if sentAt
        // counts from the same clock's epoch as the test's own readings.
        EXPECT_GE(sentAt, before);
        EXPECT_LE(sentAt, std::chrono::steady_clock::now().time_since_epoch());
        // At most 100 waits of 50 ms, about 5 s in all. The result of poll is not needed, because
        // receive tells whether a message is there.
        for (int wait = 0; wait < 100 && received.empty(); ++wait) {
            pollfd descriptor{helper.fd(), POLLIN, 0};
            poll(&descriptor, 1, 50);
            // Reads until nothing is left, so a second message that is already waiting is also
            // kept and fails the size check below.
            while (const auto message = helper.receive()) {
                keep(*message);
            }
        }
        // On loopback a raw socket can see the outgoing request as well as the reply. Exactly one
        // message means that the request was filtered out.
        ASSERT_EQ(received.size(), 1U);
        const IcmpPacket::Message& reply = received.front().message;
        EXPECT_EQ(reply.kind, IcmpPacket::Message::Kind::EchoReply);
        EXPECT_EQ(reply.sequence, sequence);
        EXPECT_EQ(reply.peerAddress, GetParam().address);
        EXPECT_TRUE(std::equal(reply.data.begin(), reply.data.end(), payload.begin(), payload.end()));
        // A receive stamp from the wall clock would lie decades away from a send time on the
        // steady clock, so the two bounds also check that both stamps share one clock.
        EXPECT_GE(received.front().receivedAt, sentAt);
        EXPECT_LT(received.front().receivedAt - sentAt, 1s);
    }
}

// INADDR_LOOPBACK is in host order, hence the htonl for a function that takes network order.
INSTANTIATE_TEST_SUITE_P(
    Families, IcmpHelperLoopback,
    ::testing::Values(LoopbackCase{"IPv4", IpAddress::fromV4NetworkOrder(htonl(INADDR_LOOPBACK))},
                      LoopbackCase{"IPv6",
                                   IpAddress::fromV6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IcmpHelper, AMissingHelperIsNoFileAndLeavesNothingRunning) {
    const IpAddress loopback = IpAddress::fromV4NetworkOrder(htonl(INADDR_LOOPBACK));
    IcmpHelper helper;
    EXPECT_EQ(helper.start("/nonexistent/vardelo-icmp-helper", loopback, -1, 10s), ENOENT);
    EXPECT_EQ(helper.start("", loopback, -1, 10s), ENOENT);
    EXPECT_FALSE(helper.isRunning());
    std::chrono::nanoseconds sentAt{};
    // After two failed starts there is no helper to send to, and sendEcho has to report that as an
    // error.
    EXPECT_NE(helper.sendEcho(1, ProbeOptions{}, {}, sentAt, [](const IcmpSocket::Received&) {}), 0);
}

// A stand-in helper that never answers, and a stop that came before the helper was even started:
// the start gives up at once, and is back long before the answer limit.
TEST(IcmpHelper, AWakeAlreadySignalledEndsTheWaitForAHelperThatNeverAnswers) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vardelo-silent-helper-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path silent = folder / "silent-helper";
    // The stream is a temporary and closes at the end of the statement. Linux refuses to execute a
    // file that is still open for writing. The exec in the script replaces the shell, so the
    // started process id belongs to the sleep itself.
    std::ofstream(silent) << "#!/bin/sh\nexec /bin/sleep 600\n";
    std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
    // With an initial count of 1 the eventfd is readable from the beginning, and stays so until
    // someone reads it.
    const UniqueFd wake(eventfd(1, EFD_CLOEXEC));
    ASSERT_TRUE(wake.valid());

    constexpr auto limit = 60s;
    const auto start = std::chrono::steady_clock::now();
    IcmpHelper helper;
    const int outcome = helper.start(silent.string(), IpAddress::fromV4NetworkOrder(htonl(INADDR_LOOPBACK)),
                                     wake.get(), limit);
    const auto waited = std::chrono::steady_clock::now() - start;
    std::filesystem::remove_all(folder);
    EXPECT_EQ(outcome, ECANCELED);
    EXPECT_FALSE(helper.isRunning());
    EXPECT_LT(waited, limit / 2);
}

// A helper of another protocol version (one left from another installation) is not run: the
// start says so, ends it and keeps nothing open, rather than reading its answers as something else.
TEST(IcmpHelper, AHelperOfAnotherProtocolVersionIsRefusedAndEnded) {
    const IpAddress loopback = IpAddress::fromV4NetworkOrder(htonl(INADDR_LOOPBACK));
    for (const char* path : {VARDELO_TEST_HELPER_V1_PATH, VARDELO_TEST_HELPER_V2_PATH,
                             VARDELO_TEST_HELPER_V3_PATH, VARDELO_TEST_HELPER_V5_PATH}) {
        SCOPED_TRACE(path);
        IcmpHelper helper;
        EXPECT_EQ(helper.start(path, loopback, -1, 10s), IcmpHelper::VersionMismatch);
        EXPECT_FALSE(helper.isRunning());
        EXPECT_EQ(helper.pid(), -1) << "the stand-in was left running";
        std::chrono::nanoseconds sentAt{};
        EXPECT_EQ(helper.sendEcho(1, ProbeOptions{}, {}, sentAt, [](const IcmpSocket::Received&) {}), EPIPE);
    }
    // No child is left unreaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Input says what the helper finds on its standard input: a SOCK_SEQPACKET socket, /dev/null or a
// stream socket. It defaults to the right kind, so a row that names only arguments is refused for
// its arguments.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    enum class Input { Channel, Nothing, Stream } input = Input::Channel;
    friend void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }
};

class IcmpHelperRefusal : public ::testing::TestWithParam<Refusal> {};

// Started by hand with anything but one numeric address and the program's kind of channel, the
// helper exits nonzero, opens nothing and sends nothing.
TEST_P(IcmpHelperRefusal, ExitsNonzeroAndSendsNothing) {
    const int type = GetParam().input == Refusal::Input::Stream ? SOCK_STREAM : SOCK_SEQPACKET;
    int channel[2] = {-1, -1};
    // Both ends close on exec, so the child gets only the copy that dup2 makes on its standard
    // input. A stray copy of the other end would keep the channel from reading as closed.
    ASSERT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, channel), 0);
    const UniqueFd ours(channel[0]);
    UniqueFd theirs(channel[1]);
    const UniqueFd nothing(open("/dev/null", O_RDONLY | O_CLOEXEC));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(
        &actions, GetParam().input == Refusal::Input::Nothing ? nothing.get() : theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> strings{HelperPath};
    strings.insert(strings.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    std::vector<char*> arguments;
    // The pointers are taken once strings is complete, because adding to it could move the texts
    // they point to. posix_spawn also needs the null pointer after the last one.
    for (std::string& text : strings) {
        arguments.push_back(text.data());
    }
    arguments.push_back(nullptr);
    char* environment[] = {nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, HelperPath.c_str(), &actions, nullptr, arguments.data(), environment), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the child's end has to go. While it is open, the recv at the end would find the
    // channel empty but not closed and return -1 instead of 0.
    theirs.reset();
    // A helper that took the input for its channel would serve it and never end: it gets 10 s.
    const UniqueFd ending(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    ASSERT_GE(ending.get(), 0) << std::strerror(errno);
    pollfd ended{ending.get(), POLLIN, 0};
    if (poll(&ended, 1, 10000) != 1) {
        // The child is killed and reaped first, because FAIL returns from the test.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FAIL() << "the helper had not ended within 10 s";
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit. A helper killed by a signal has
    // not refused anything, and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);

    char received[64];
    // 0 is the end of the channel with nothing queued before it; a positive length would be a
    // message from the helper. MSG_DONTWAIT keeps the test from hanging if the other end is still
    // open somewhere.
    const ssize_t length = recv(ours.get(), received, sizeof received, MSG_DONTWAIT);
    EXPECT_EQ(length, 0) << "the helper sent something";
}

// 4294967296 is 2 to the power of 32, one more than a 32-bit scope can hold. The argument of
// 100000 characters stays below Linux's limit of 128 KiB for one argument, so the spawn succeeds
// and the refusal is the helper's own. The last two rows give a valid address, which leaves the
// channel as the reason.
INSTANTIATE_TEST_SUITE_P(
    Inputs, IcmpHelperRefusal,
    ::testing::Values(Refusal{"NoArgument", {}}, Refusal{"EmptyArgument", {""}}, Refusal{"FamilyOnly", {"4"}},
                      Refusal{"Name", {"localhost"}}, Refusal{"AddressWithNewline", {"127.0.0.1\n"}},
                      Refusal{"ShortAddress", {"127.1"}}, Refusal{"TwoArguments", {"127.0.0.1", "::1"}},
                      Refusal{"Switch", {"-4"}}, Refusal{"ScopeByName", {"fe80::1%lo"}},
                      Refusal{"ScopeTooLarge", {"fe80::1%4294967296"}}, Refusal{"EmptyScope", {"fe80::1%"}},
                      Refusal{"ScopeOnIpv4", {"127.0.0.1%1"}},
                      Refusal{"LongArgument", {std::string(100000, '1')}},
                      Refusal{"NoChannel", {"127.0.0.1"}, Refusal::Input::Nothing},
                      Refusal{"StreamChannel", {"127.0.0.1"}, Refusal::Input::Stream}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
