// The privileged helper as the engine runs it: what it hands over, and everything it refuses.
#include "engine/IcmpHelper.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string HelperPath = VARDELO_TEST_HELPER_PATH;

struct HandOverCase {
    const char* name;
    int family;
    int protocol;
    friend void PrintTo(const HandOverCase& row, std::ostream* out) { *out << row.name; }
};

class IcmpHelperHandOver : public ::testing::TestWithParam<HandOverCase> {};

// As root the helper may open raw sockets without a file capability; that is all it needs here.
TEST_P(IcmpHelperHandOver, HandsOverARawIcmpSocketOfTheFamily) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the helper has no capability in the build tree; only root opens raw sockets";
    }
    const UniqueFd socket = IcmpHelper::OpenRawSocket(HelperPath, GetParam().family, -1, 10s);
    ASSERT_TRUE(socket.valid());
    int type = 0;
    int domain = 0;
    int protocol = 0;
    socklen_t length = sizeof(int);
    ASSERT_EQ(getsockopt(socket.get(), SOL_SOCKET, SO_TYPE, &type, &length), 0);
    ASSERT_EQ(getsockopt(socket.get(), SOL_SOCKET, SO_DOMAIN, &domain, &length), 0);
    ASSERT_EQ(getsockopt(socket.get(), SOL_SOCKET, SO_PROTOCOL, &protocol, &length), 0);
    EXPECT_EQ(type, SOCK_RAW);
    EXPECT_EQ(domain, GetParam().family);
    EXPECT_EQ(protocol, GetParam().protocol);
    EXPECT_NE(fcntl(socket.get(), F_GETFD) & FD_CLOEXEC, 0) << "a socket that leaks into child programs";
}

INSTANTIATE_TEST_SUITE_P(Families, IcmpHelperHandOver,
                         ::testing::Values(HandOverCase{"IPv4", AF_INET, IPPROTO_ICMP},
                                           HandOverCase{"IPv6", AF_INET6, IPPROTO_ICMPV6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IcmpHelper, AMissingHelperGivesNoSocket) {
    EXPECT_FALSE(IcmpHelper::OpenRawSocket("/nonexistent/vardelo-icmp-helper", AF_INET, -1, 10s).valid());
    EXPECT_FALSE(IcmpHelper::OpenRawSocket("", AF_INET, -1, 10s).valid());
}

// A stand-in helper that never answers, and a stop that came before the helper was even started:
// no socket, and back long before the answer limit.
TEST(IcmpHelper, AWakeAlreadySignalledEndsTheWaitForAHelperThatNeverAnswers) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vardelo-silent-helper-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path silent = folder / "silent-helper";
    std::ofstream(silent) << "#!/bin/sh\nexec /bin/sleep 600\n";
    std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
    const UniqueFd wake(eventfd(1, EFD_CLOEXEC));
    ASSERT_TRUE(wake.valid());

    constexpr auto limit = 60s;
    const auto start = std::chrono::steady_clock::now();
    const UniqueFd socket = IcmpHelper::OpenRawSocket(silent.string(), AF_INET, wake.get(), limit);
    const auto waited = std::chrono::steady_clock::now() - start;
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(socket.valid());
    EXPECT_LT(waited, limit / 2);
}

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    // Otherwise standard input is /dev/null.
    bool channelOnStandardInput = true;
    friend void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }
};

class IcmpHelperRefusal : public ::testing::TestWithParam<Refusal> {};

// Run by hand with anything but one family argument and a channel, the helper exits nonzero and
// sends nothing.
TEST_P(IcmpHelperRefusal, ExitsNonzeroAndSendsNothing) {
    int channel[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel), 0);
    const UniqueFd ours(channel[0]);
    UniqueFd theirs(channel[1]);
    const UniqueFd nothing(open("/dev/null", O_RDONLY | O_CLOEXEC));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(
        &actions, GetParam().channelOnStandardInput ? theirs.get() : nothing.get(), STDIN_FILENO);
    std::vector<std::string> strings{HelperPath};
    strings.insert(strings.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    std::vector<char*> arguments;
    for (std::string& text : strings) {
        arguments.push_back(text.data());
    }
    arguments.push_back(nullptr);
    char* environment[] = {nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, HelperPath.c_str(), &actions, nullptr, arguments.data(), environment), 0);
    posix_spawn_file_actions_destroy(&actions);
    theirs.Reset();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);

    char received[64];
    const ssize_t length = recv(ours.get(), received, sizeof received, MSG_DONTWAIT);
    EXPECT_EQ(length, 0) << "the helper sent something";
}

INSTANTIATE_TEST_SUITE_P(Inputs, IcmpHelperRefusal,
                         ::testing::Values(Refusal{"NoArgument", {}}, Refusal{"EmptyArgument", {""}},
                                           Refusal{"OtherFamily", {"5"}},
                                           Refusal{"FamilyWithNewline", {"4\n"}},
                                           Refusal{"TwoDigits", {"44"}}, Refusal{"Switch", {"-4"}},
                                           Refusal{"TwoArguments", {"4", "6"}},
                                           Refusal{"LongArgument", {std::string(100000, '4')}},
                                           Refusal{"NoChannel", {"4"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
