// The privileged helper end to end, in the lab's namespace with ping_group_range closed, so that
// nobody (uid 65534) can open neither ICMP socket. A copy of the helper holding cap_net_raw, run as
// nobody: it hands out no descriptor, refuses malformed commands, sends only echo requests to its
// one address and no faster than its bound, holds no capability, and ends with its channel. The
// engine through it gives the same results as through a raw socket, for every plan of the lab
// host and every failing route, over IPv4 and IPv6; run as nobody, the driver and the window ping
// only through it. A machine with IPv6 switched off is told so.
#include "engine/CPinger.h"
#include "engine/IcmpHelper.h"
#include "engine/NetworkInterface.h"
#include "helper/icmp-helper-protocol.h"
#include "measure/SocketFailureText.h"
#include "tests/lab/PingSession.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"
#include "tests/ui/RecordedCsv.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <span>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

// Test frameworks print a parameter of this type by its name.
inline void PrintTo(IpAddress::Family family, std::ostream* out) {
    *out << (family == IpAddress::Family::V6 ? "IPv6" : "IPv4");
}

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int RequestCount = 100;
constexpr const char* Nobody = "65534";

struct Spawned {
    pid_t pid = -1;
    int output = -1;
};

// Starts the program with its standard output on a pipe (or nowhere) and returns at once.
Spawned spawn(const std::vector<std::string>& command, bool captureOutput,
              const std::vector<std::string>& extraEnvironment = {}) {
    int pipeEnds[2] = {-1, -1};
    if (captureOutput && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<std::string> strings = command;
    std::vector<char*> arguments;
    for (std::string& text : strings) {
        arguments.push_back(text.data());
    }
    arguments.push_back(nullptr);
    std::vector<std::string> variables = extraEnvironment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    std::vector<char*> environment;
    for (std::string& text : variables) {
        environment.push_back(text.data());
    }
    environment.push_back(nullptr);
    Spawned spawned;
    const int error =
        posix_spawnp(&spawned.pid, arguments[0], &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (captureOutput) {
        close(pipeEnds[1]);
        spawned.output = pipeEnds[0];
    }
    if (error != 0) {
        spawned.pid = -1;
    }
    return spawned;
}

// How long a program the test started gets for its output and its end: long enough for a busy
// machine, and a program that hangs fails the test instead of holding it.
constexpr auto ProgramLimit = 30s;

// The program's exit status; -1 when a signal ended it, -2 when it had not ended within limit
// (it is killed then).
int waitForExit(pid_t pid, std::chrono::milliseconds limit = ProgramLimit) {
    const auto giveUpAt = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < giveUpAt) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "program " << pid << " had not ended within " << limit.count() << " ms";
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

// Everything the program writes until it closes its end, or until limit.
std::string readAll(int descriptor, std::chrono::milliseconds limit = ProgramLimit) {
    const auto giveUpAt = std::chrono::steady_clock::now() + limit;
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUpAt - std::chrono::steady_clock::now());
        pollfd readable{descriptor, POLLIN, 0};
        if (left.count() <= 0 || (poll(&readable, 1, static_cast<int>(left.count())) == 0)) {
            ADD_FAILURE() << "the program's output had not ended within " << limit.count() << " ms";
            break;
        }
        const ssize_t length = read(descriptor, buffer, sizeof buffer);
        if (length > 0) {
            text.append(buffer, static_cast<std::size_t>(length));
        } else if (length == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    close(descriptor);
    return text;
}

// The value of one line of /proc/<pid>/status ("CapEff", "Uid", ...), empty when there is none.
std::string statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            std::string first;
            fields >> first;
            return first;
        }
    }
    return {};
}

std::vector<int> codesOf(const std::string& output) {
    std::vector<int> codes;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int code = 0;
        if (const auto found = line.find(" code=");
            found != std::string::npos && std::sscanf(line.c_str() + found, " code=%d", &code) == 1) {
            codes.push_back(code);
        }
    }
    return codes;
}

// A folder that nobody may enter and run from, removed with everything in it.
class ProgramFolder {
public:
    ProgramFolder() {
        char name[] = "/tmp/vardelo-helper-lab-XXXXXX";
        if (mkdtemp(name) != nullptr) {
            path = name;
            fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        }
    }
    ~ProgramFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string copy(const std::string& program) const {
        const fs::path target = path / fs::path(program).filename();
        fs::copy_file(program, target, fs::copy_options::overwrite_existing);
        return target;
    }

    fs::path path;
};

using Family = IpAddress::Family;

const char* hostOf(Family family) {
    return family == Family::V6 ? LabAddresses::Host6 : LabAddresses::Host;
}

std::string familyName(Family family) {
    return family == Family::V6 ? "IPv6" : "IPv4";
}

// One request of the mixed run per plan of the lab host, in run sequence order, with the code the
// engine must give it: the delay for a reply (at least that, within RoundTripSlack), else -1 or -2.
struct PlannedRequest {
    PlannedReply reply;
    std::int32_t code;
};

constexpr std::int32_t RoundTripSlack = 200;
constexpr std::int32_t MixedInterval = 50;

std::vector<PlannedRequest> mixedRun(Family family) {
    std::vector<PlannedRequest> run = {
        {{ReplyKind::Echo, 0ms}, 0},
        {{ReplyKind::Echo, 40ms}, 40},
        {{ReplyKind::Drop, 0ms}, ResultCode::TimedOut},
        {{ReplyKind::Duplicate, 10ms}, 10},
        {{ReplyKind::BadChecksum, 0ms}, ResultCode::TimedOut},
        {{ReplyKind::WrongData, 0ms}, ResultCode::TimedOut},
        {{ReplyKind::WrongIdentifier, 0ms}, ResultCode::TimedOut},
        {{ReplyKind::ForeignSource, 0ms}, ResultCode::TimedOut},
        {{ReplyKind::Unreachable, 0ms}, ResultCode::Failed},
        {{ReplyKind::UnreachableShort, 0ms}, ResultCode::Failed},
        {{ReplyKind::TimeExceeded, 0ms}, ResultCode::Failed},
        // Overtaken by the two after it, and still reported in send order.
        {{ReplyKind::Echo, 150ms}, 150},
        {{ReplyKind::Echo, 0ms}, 0},
    };
    if (family == Family::V6) {
        run.push_back({{ReplyKind::PacketTooBig, 0ms}, ResultCode::Failed});
    } else {
        run.push_back({{ReplyKind::Echo, 5ms}, 5});
    }
    return run;
}

ReplyPlan planOf(const std::vector<PlannedRequest>& run) {
    ReplyPlan plan;
    for (std::size_t index = 0; index < run.size(); ++index) {
        plan.at(static_cast<std::uint32_t>(index + 1), run[index].reply);
    }
    return plan;
}

void expectMixedCodes(const std::vector<PlannedRequest>& run, const std::vector<int>& codes) {
    ASSERT_EQ(codes.size(), run.size());
    for (std::size_t index = 0; index < run.size(); ++index) {
        SCOPED_TRACE("request " + std::to_string(index + 1));
        if (run[index].code < 0) {
            EXPECT_EQ(codes[index], run[index].code);
        } else {
            EXPECT_GE(codes[index], run[index].code);
            EXPECT_LE(codes[index], run[index].code + RoundTripSlack);
        }
    }
}

class HelperLab : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // Closed: the datagram socket is refused to everyone.
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Raw);
        lab = std::make_unique<LabHost>(ReplyPlan({ReplyKind::Echo, 0ms}));
    }

    // Copies the helper into the folder and gives it the capability; false when this system
    // cannot (no file capabilities).
    static bool installCapableHelper(const ProgramFolder& folder) {
        const std::string helper = folder.copy(VARDELO_TEST_HELPER_PATH);
        const Spawned setcap = spawn({"setcap", "cap_net_raw+ep", helper}, false);
        return setcap.pid >= 0 && waitForExit(setcap.pid) == 0;
    }

    static std::vector<std::string> asNobody(const std::string& program) {
        return {"setpriv",
                std::string("--reuid=") + Nobody,
                std::string("--regid=") + Nobody,
                "--clear-groups",
                "--inh-caps=-all",
                program};
    }

    static void expectNoCapability(pid_t pid) {
        EXPECT_EQ(statusField(pid, "Uid"), Nobody);
        for (const char* set : {"CapPrm", "CapEff", "CapInh", "CapAmb"}) {
            EXPECT_EQ(statusField(pid, set), "0000000000000000") << set;
        }
    }

    std::unique_ptr<LabHost> lab;
};

// One message from the helper, and whether anything came with it besides its bytes.
struct HelperMessage {
    std::vector<std::uint8_t> bytes;
    bool carriedControl = false;
    std::uint32_t kind() const {
        std::uint32_t value = 0;
        if (bytes.size() >= sizeof value) {
            std::memcpy(&value, bytes.data(), sizeof value);
        }
        return value;
    }
};

// Reads one message within limit; nothing when none came or the helper closed its end. Any
// descriptor that came is closed here, and marked.
std::optional<HelperMessage> readMessage(int channel, std::chrono::milliseconds limit) {
    pollfd descriptor{channel, POLLIN, 0};
    if (poll(&descriptor, 1, static_cast<int>(limit.count())) <= 0) {
        return std::nullopt;
    }
    HelperMessage message;
    message.bytes.resize(70000);
    alignas(cmsghdr) char control[CMSG_SPACE(16 * sizeof(int))] = {};
    iovec data{message.bytes.data(), message.bytes.size()};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(channel, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (length <= 0) {
        return std::nullopt;
    }
    message.bytes.resize(static_cast<std::size_t>(length));
    message.carriedControl = header.msg_controllen > 0 || (header.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_RIGHTS) {
            for (std::size_t offset = 0; offset + sizeof(int) <= item->cmsg_len - CMSG_LEN(0);
                 offset += sizeof(int)) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(item) + offset, sizeof fd);
                close(fd);
            }
        }
    }
    return message;
}

vardelo_helper_send_echo echoCommand(std::uint16_t sequence, std::uint32_t tag, std::uint32_t size) {
    vardelo_helper_send_echo command{};
    command.kind = VARDELO_HELPER_SEND_ECHO;
    command.sequence = sequence;
    command.ttl = 64;
    command.tag = tag;
    command.size = size;
    return command;
}

std::vector<std::uint8_t> bytesOf(const vardelo_helper_send_echo& command) {
    std::vector<std::uint8_t> bytes(sizeof command);
    std::memcpy(bytes.data(), &command, sizeof command);
    return bytes;
}

// The helper's answer to the command just given; the replies that come before it are counted.
std::optional<vardelo_helper_sent> answerOf(int channel, bool& carriedControl, int& replies) {
    for (int message = 0; message < 1000; ++message) {
        const auto received = readMessage(channel, 5000ms);
        if (!received) {
            return std::nullopt;
        }
        carriedControl = carriedControl || received->carriedControl;
        if (received->kind() == VARDELO_HELPER_SENT &&
            received->bytes.size() == sizeof(vardelo_helper_sent)) {
            vardelo_helper_sent answer{};
            std::memcpy(&answer, received->bytes.data(), sizeof answer);
            return answer;
        }
        replies += received->kind() == VARDELO_HELPER_RECEIVED ? 1 : 0;
    }
    return std::nullopt;
}

// The capable helper copy, run as nobody for the lab host of one family, with our end of its
// channel. Ended by closing the channel.
template <class Parameter>
class HelperAsNobodyBase : public HelperLab, public ::testing::WithParamInterface<Parameter> {
protected:
    virtual Family family() const = 0;

    void SetUp() override {
        HelperLab::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_FALSE(folder.path.empty());
        if (!installCapableHelper(folder)) {
            GTEST_SKIP() << "setcap failed: no file capabilities here";
        }
        start(hostOf(family()));
    }

    void TearDown() override {
        channel.reset();
        if (helper > 0) {
            EXPECT_EQ(waitForExit(helper, 5000ms), 0);
        }
    }

    void start(const std::string& address) {
        int ends[2] = {-1, -1};
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        channel.reset(ends[0]);
        UniqueFd theirs(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> strings = asNobody((folder.path / IcmpHelper::FileName).string());
        strings.push_back(address);
        std::vector<char*> arguments;
        for (std::string& text : strings) {
            arguments.push_back(text.data());
        }
        arguments.push_back(nullptr);
        char* environment[] = {nullptr};
        const int error = posix_spawnp(&helper, "setpriv", &actions, nullptr, arguments.data(), environment);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(error, 0);
        const auto ready = readMessage(channel.get(), 10000ms);
        ASSERT_TRUE(ready) << "the helper did not answer";
        EXPECT_FALSE(ready->carriedControl) << "the helper sent a descriptor";
        ASSERT_EQ(ready->bytes.size(), sizeof(vardelo_helper_ready));
        vardelo_helper_ready answer{};
        std::memcpy(&answer, ready->bytes.data(), sizeof answer);
        ASSERT_EQ(answer.kind, static_cast<std::uint32_t>(VARDELO_HELPER_READY));
        ASSERT_EQ(answer.version, static_cast<std::uint32_t>(VARDELO_HELPER_PROTOCOL_VERSION));
        ASSERT_EQ(answer.error, 0) << std::strerror(answer.error);
    }

    // Sends the bytes, with a descriptor attached when given, and returns the helper's answer.
    std::optional<vardelo_helper_sent> command(const std::vector<std::uint8_t>& bytes, int attached = -1) {
        iovec data{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr header{};
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        if (attached >= 0) {
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            cmsghdr* item = CMSG_FIRSTHDR(&header);
            item->cmsg_level = SOL_SOCKET;
            item->cmsg_type = SCM_RIGHTS;
            item->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(item), &attached, sizeof attached);
        }
        if (sendmsg(channel.get(), &header, MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
            return std::nullopt;
        }
        bool carriedControl = false;
        auto answer = answerOf(channel.get(), carriedControl, replies);
        EXPECT_FALSE(carriedControl) << "the helper sent a descriptor";
        return answer;
    }

    std::uint32_t maximumData() const {
        return family() == Family::V6 ? VARDELO_HELPER_MAXIMUM_DATA_V6 : VARDELO_HELPER_MAXIMUM_DATA_V4;
    }

    // Every request the lab host saw went to its address, from one identifier, with the
    // program's data.
    // The helper sends in the order it is told, over one socket to the lab host: once the request
    // of the last command (lastSequence) is in, every request sent before it is in too, so the
    // count is whole without waiting for more.
    void expectOnlyEchoRequestsToTheHost(std::size_t count, std::uint16_t lastSequence) {
        EXPECT_TRUE(lab->responder().waitForRequests(count, 5000ms))
            << "waited 5 s for " << count << " requests; " << lab->responder().requests().size() << " came";
        const auto requests = lab->responder().requests();
        ASSERT_EQ(requests.size(), count);
        EXPECT_EQ(requests.back().sequence, lastSequence) << "requests came that no command asked for";
        for (const ReceivedRequest& request : requests) {
            EXPECT_EQ(request.overIpv6, family() == Family::V6);
            if (family() == Family::V4) {
                EXPECT_EQ(request.destination, inet_addr(LabAddresses::Host));
            }
            EXPECT_EQ(request.identifier, requests.front().identifier);
            EXPECT_TRUE(request.dataAsExpected);
        }
    }

    ProgramFolder folder;
    UniqueFd channel;
    pid_t helper = -1;
    // Replies passed on while a command waited for its answer.
    int replies = 0;
};

class HelperAsNobody : public HelperAsNobodyBase<Family> {
protected:
    Family family() const override { return GetParam(); }
};

// Neither over its channel nor by reaching into the process (pidfd_getfd, what ptrace allows) can
// its user get a descriptor; once its socket is open it holds no capability, and it ends when
// the program's end closes.
TEST_P(HelperAsNobody, HandsOutNoDescriptorHoldsNoCapabilityAndEndsWithItsChannel) {
    expectNoCapability(helper);
    EXPECT_EQ(statusField(helper, "NoNewPrivs"), "1");
    for (std::uint16_t sequence = 1; sequence <= 5; ++sequence) {
        const auto answer = command(bytesOf(echoCommand(sequence, sequence, 32)));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error, 0);
        EXPECT_EQ(answer->sequence, sequence);
    }
    // The replies come back too, without anything attached.
    while (replies < 5) {
        const auto received = readMessage(channel.get(), 5000ms);
        ASSERT_TRUE(received);
        EXPECT_FALSE(received->carriedControl);
        ASSERT_EQ(received->kind(), static_cast<std::uint32_t>(VARDELO_HELPER_RECEIVED));
        ++replies;
    }

    // A process of the same user, as a child of this one.
    const pid_t target = helper;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
            _exit(100);
        }
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, target, 0));
        if (pidfd < 0) {
            _exit(101);
        }
        for (int fd = 0; fd < 16; ++fd) {
            const long taken = syscall(SYS_pidfd_getfd, pidfd, fd, 0);
            if (taken >= 0) {
                _exit(fd);
            }
            if (errno != EPERM) {
                _exit(102);
            }
        }
        _exit(0);
    }
    EXPECT_EQ(waitForExit(child), 0) << "nonzero: the descriptor taken, or 100 and up: the probe failed";

    channel.reset();
    EXPECT_EQ(waitForExit(helper, 5000ms), 0);
    helper = -1;
}

// However the helper is driven, the lab host sees only echo requests to its address, carrying the
// program's data, and no more of them than the bound allows; yet a request every 10 ms, the
// fastest grid, always goes out, even straight after a flood emptied the burst.
TEST_P(HelperAsNobody, SendsNoFasterThanTheFastestGridNeeds) {
    constexpr int Commands = 100;
    const auto started = std::chrono::steady_clock::now();
    int accepted = 0;
    for (int index = 0; index < Commands; ++index) {
        const auto sequence = static_cast<std::uint16_t>(index + 1);
        const auto answer = command(bytesOf(echoCommand(sequence, sequence, 32)));
        ASSERT_TRUE(answer);
        if (answer->error == 0) {
            ++accepted;
        } else {
            EXPECT_EQ(answer->error, EBUSY);
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // A burst of 16, then one per 8 ms: far above a 10 ms grid's need, far below a flood.
    const auto allowed = 16 + elapsed / 8ms + 1;
    EXPECT_LE(accepted, allowed);
    EXPECT_GE(accepted, 16);

    // The helper took the flood's last command before its answer came back. From then on one more
    // request every 10 ms finds a token: 1.25 come back in that time. A late command only finds
    // more, so the bound holds on a machine of any speed.
    constexpr int Paced = 50;
    const auto floodAnswered = std::chrono::steady_clock::now();
    for (int index = 0; index < Paced; ++index) {
        std::this_thread::sleep_until(floodAnswered + (index + 1) * 10ms);
        const auto sequence = static_cast<std::uint16_t>(Commands + index + 1);
        const auto answer = command(bytesOf(echoCommand(sequence, sequence, 32)));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error, 0) << "request " << index + 1 << " of one every 10 ms was refused";
    }
    expectOnlyEchoRequestsToTheHost(static_cast<std::size_t>(accepted + Paced),
                                    static_cast<std::uint16_t>(Commands + Paced));
}

// The ICMP message in a packet the helper passed on: after the IP header for IPv4.
std::span<const std::uint8_t> icmpOf(const HelperMessage& message, Family family) {
    std::span<const std::uint8_t> packet(message.bytes);
    packet = packet.subspan(std::min(packet.size(), sizeof(vardelo_helper_received)));
    if (family == Family::V4 && !packet.empty()) {
        packet = packet.subspan(std::min(packet.size(), std::size_t{(packet[0] & 0x0Fu) * 4u}));
    }
    return packet;
}

// Every user's echo replies reach the helper's raw socket. A root process pings another address
// with the helper's own identifier and a secret in its data: the reply is not the helper's, and
// its user never sees it. The helper's next reply from its own address comes through.
TEST_P(HelperAsNobody, PassesOnNoReplyFromAnotherAddress) {
    const auto first = bytesOf(echoCommand(1, 1, 32));
    ASSERT_EQ(send(channel.get(), first.data(), first.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(first.size()));
    std::optional<HelperMessage> firstReply;
    for (int message = 0; message < 10 && !(firstReply && firstReply->kind() == VARDELO_HELPER_RECEIVED);
         ++message) {
        firstReply = readMessage(channel.get(), 5000ms);
        ASSERT_TRUE(firstReply) << "no reply to the helper's first request";
    }
    ASSERT_EQ(firstReply->kind(), static_cast<std::uint32_t>(VARDELO_HELPER_RECEIVED));
    const std::span<const std::uint8_t> reply = icmpOf(*firstReply, family());
    ASSERT_GE(reply.size(), 8U);
    const std::uint8_t identifier[2] = {reply[4], reply[5]};

    const bool v6 = family() == Family::V6;
    UniqueFd raw(socket(v6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC,
                        v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP}));
    ASSERT_TRUE(raw.valid()) << std::strerror(errno);
    const std::string secret = "root's secret, not nobody's";
    std::vector<std::uint8_t> request{
        v6 ? std::uint8_t{128} : std::uint8_t{8}, 0, 0, 0, identifier[0], identifier[1], 0x51, 0x51};
    request.insert(request.end(), secret.begin(), secret.end());
    if (!v6) {
        std::uint32_t sum = 0;
        for (std::size_t index = 0; index < request.size(); index += 2) {
            sum += static_cast<std::uint32_t>(request[index] << 8 |
                                              (index + 1 < request.size() ? request[index + 1] : 0));
        }
        sum = (sum & 0xFFFF) + (sum >> 16);
        sum = ~((sum & 0xFFFF) + (sum >> 16)) & 0xFFFF;
        request[2] = static_cast<std::uint8_t>(sum >> 8);
        request[3] = static_cast<std::uint8_t>(sum);
    }
    sockaddr_storage other{};
    socklen_t otherLength = 0;
    if (v6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&other);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        otherLength = sizeof *address;
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&other);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = inet_addr("127.0.0.2");
        otherLength = sizeof *address;
    }
    ASSERT_EQ(sendto(raw.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&other),
                     otherLength),
              static_cast<ssize_t>(request.size()))
        << std::strerror(errno);
    // The root's reply is in before the helper's next request goes out.
    std::vector<std::uint8_t> answer(2000);
    pollfd readable{raw.get(), POLLIN, 0};
    bool rootAnswered = false;
    while (!rootAnswered && poll(&readable, 1, 5000) == 1) {
        const ssize_t length = recv(raw.get(), answer.data(), answer.size(), 0);
        ASSERT_GT(length, 0);
        const auto end = answer.begin() + length;
        rootAnswered = std::search(answer.begin(), end, secret.begin(), secret.end()) != end &&
                       answer[v6 ? 0 : (answer[0] & 0x0Fu) * 4u] == (v6 ? 129 : 0);
    }
    ASSERT_TRUE(rootAnswered) << "the root's request was not answered within 5 s";

    const auto second = bytesOf(echoCommand(2, 2, 32));
    ASSERT_EQ(send(channel.get(), second.data(), second.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(second.size()));
    bool secondReply = false;
    for (int message = 0; message < 100 && !secondReply; ++message) {
        const auto received = readMessage(channel.get(), 5000ms);
        ASSERT_TRUE(received) << "no reply to the helper's second request";
        const auto end = received->bytes.end();
        EXPECT_EQ(std::search(received->bytes.begin(), end, secret.begin(), secret.end()), end)
            << "the root's reply reached the helper's user";
        const std::span<const std::uint8_t> icmp = icmpOf(*received, family());
        secondReply =
            received->kind() == VARDELO_HELPER_RECEIVED && icmp.size() >= 8 && icmp[6] == 0 && icmp[7] == 2;
    }
    EXPECT_TRUE(secondReply);
}

struct MalformedCommand {
    const char* name;
    std::vector<std::uint8_t> (*bytes)(std::uint32_t maximumData);
    bool attachDescriptor = false;
};

void PrintTo(const MalformedCommand& row, std::ostream* out) {
    *out << row.name;
}

std::vector<std::uint8_t> withExtra(std::vector<std::uint8_t> bytes, std::size_t count) {
    bytes.resize(bytes.size() + count, 0xC6);
    return bytes;
}

const MalformedCommand malformedCommands[] = {
    {"OneByte", [](std::uint32_t) { return std::vector<std::uint8_t>{1}; }},
    {"ShortByOne",
     [](std::uint32_t) {
         auto bytes = bytesOf(echoCommand(1, 1, 32));
         bytes.pop_back();
         return bytes;
     }},
    // What a command naming its own destination would look like: the address after it.
    {"AddressAppended", [](std::uint32_t) { return withExtra(bytesOf(echoCommand(1, 1, 32)), 16); }},
    {"LargeDatagram", [](std::uint32_t) { return withExtra(bytesOf(echoCommand(1, 1, 32)), 60000); }},
    {"HelpersOwnAnswer",
     [](std::uint32_t) {
         auto command = echoCommand(1, 1, 32);
         command.kind = VARDELO_HELPER_SENT;
         return bytesOf(command);
     }},
    {"UnknownKind",
     [](std::uint32_t) {
         auto command = echoCommand(1, 1, 32);
         command.kind = 0;
         return bytesOf(command);
     }},
    {"UnknownFlagSet",
     [](std::uint32_t) {
         auto command = echoCommand(1, 1, 32);
         command.flags = 0x08;
         return bytesOf(command);
     }},
    {"ConstantChecksumWithoutRoomForIt",
     [](std::uint32_t) {
         auto command = echoCommand(1, 1, 5);
         command.flags = VARDELO_HELPER_CONSTANT_CHECKSUM;
         return bytesOf(command);
     }},
    {"TtlZero",
     [](std::uint32_t) {
         auto command = echoCommand(1, 1, 32);
         command.ttl = 0;
         return bytesOf(command);
     }},
    {"DataBeyondTheLargestEcho",
     [](std::uint32_t maximum) { return bytesOf(echoCommand(1, 1, maximum + 1)); }},
    {"SizeNegative", [](std::uint32_t) { return bytesOf(echoCommand(1, 1, 0xFFFFFFFF)); }},
    {"WellFormedWithADescriptor", [](std::uint32_t) { return bytesOf(echoCommand(1, 1, 32)); }, true},
};

class HelperCommandTable : public HelperAsNobodyBase<std::tuple<Family, MalformedCommand>> {
protected:
    Family family() const override { return std::get<0>(GetParam()); }
};

// Each malformed command is answered EINVAL and sends nothing; the helper goes on serving, and a
// well-formed command after it sends exactly one request.
TEST_P(HelperCommandTable, RefusedWithoutSendingAnything) {
    const MalformedCommand& row = std::get<1>(GetParam());
    const UniqueFd attached(row.attachDescriptor ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1);
    const auto refused = command(row.bytes(maximumData()), attached.get());
    ASSERT_TRUE(refused) << "no answer";
    EXPECT_EQ(refused->error, EINVAL);

    // Anything the refused command sent would come in before this one's request.
    const auto accepted = command(bytesOf(echoCommand(9, 9, 32)));
    ASSERT_TRUE(accepted) << "no answer";
    EXPECT_EQ(accepted->error, 0);
    expectOnlyEchoRequestsToTheHost(1, 9);
}

std::string familyOnlyName(const ::testing::TestParamInfo<Family>& info) {
    return familyName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Families, HelperAsNobody, ::testing::Values(Family::V4, Family::V6), familyOnlyName);

INSTANTIATE_TEST_SUITE_P(Commands, HelperCommandTable,
                         ::testing::Combine(::testing::Values(Family::V4, Family::V6),
                                            ::testing::ValuesIn(malformedCommands)),
                         [](const auto& info) {
                             return familyName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// The engine run as root on either raw path: its own raw socket, or the helper's. Every plan of the
// lab host in one run, and every failing route, must come out alike, with microsecond times.
enum class RawPath { Own, Helper };

void PrintTo(RawPath path, std::ostream* out) {
    *out << (path == RawPath::Helper ? "Helper" : "OwnRawSocket");
}

class HelperEngineLab : public HelperLab, public ::testing::WithParamInterface<std::tuple<RawPath, Family>> {
protected:
    IcmpTransportOptions options() const {
        IcmpTransportOptions chosen;
        chosen.helperPath = VARDELO_TEST_HELPER_PATH;
        chosen.socketKinds = std::get<0>(GetParam()) == RawPath::Helper
                                 ? IcmpTransportOptions::SocketKinds::HelperOnly
                                 : IcmpTransportOptions::SocketKinds::RawOnly;
        return chosen;
    }
    SocketAccess access() const {
        return std::get<0>(GetParam()) == RawPath::Helper ? SocketAccess::Helper : SocketAccess::Raw;
    }
    Family family() const { return std::get<1>(GetParam()); }

    std::vector<PingSession::Reported> run(const char* host, std::size_t count, std::int32_t interval) {
        PingSession session(options());
        session.start(host, interval, 1000, 32);
        EXPECT_TRUE(session.waitForResults(count, 20000ms)) << "only " << session.results().size();
        session.pinger.Stop();
        EXPECT_EQ(session.pinger.socketAccess(), access());
        EXPECT_EQ(session.pinger.socketError(), 0);
        auto results = session.results();
        results.resize(std::min(results.size(), count));
        return results;
    }
};

TEST_P(HelperEngineLab, EveryPlanOfTheHostGivesTheSameCodes) {
    const auto planned = mixedRun(family());
    lab->responder().setPlan(planOf(planned));
    const auto results = run(hostOf(family()), planned.size(), MixedInterval);
    std::vector<int> codes;
    for (const auto& result : results) {
        codes.push_back(result.code);
    }
    expectMixedCodes(planned, codes);
    for (std::size_t index = 0; index < results.size(); ++index) {
        SCOPED_TRACE("request " + std::to_string(index + 1));
        if (results[index].code >= 0) {
            // Microseconds that round to the code, and never less than the host held the request.
            EXPECT_GE(results[index].rttMicroseconds, planned[index].code * 1000);
            EXPECT_EQ((results[index].rttMicroseconds + 500) / 1000, results[index].code);
        } else {
            EXPECT_EQ(results[index].rttMicroseconds, -1);
        }
    }
}

// The helper sends each probe with the TTL its command names, and passes on the router's time
// exceeded for those that expire: the same answers as the engine's own raw socket gives.
TEST_P(HelperEngineLab, ProbesCarryTheirTtlAndThoseThatExpireAreAnsweredByTheRouter) {
    lab->responder().setPlan(ReplyPlan({ReplyKind::Echo, 5ms}).behindRouters(2));
    const std::string router = family() == Family::V6 ? LabAddresses::Router6 : LabAddresses::Router;
    for (const std::uint8_t ttl : {std::uint8_t{2}, std::uint8_t{3}, ProbeOptions::DefaultTtl}) {
        SCOPED_TRACE("ttl " + std::to_string(ttl));
        PingSession session(options(), ProbeOptions{ttl});
        session.start(hostOf(family()), 50, 1000, 32);
        ASSERT_TRUE(session.waitForResults(3, 20000ms)) << "only " << session.results().size();
        session.pinger.Stop();
        EXPECT_EQ(session.pinger.socketAccess(), access());
        std::size_t seen = 0;
        for (const ReceivedRequest& request : lab->responder().requests()) {
            seen += request.ttl == ttl && request.runSequence <= 3 ? 1 : 0;
        }
        EXPECT_EQ(seen, 3U) << "requests with this TTL at the host";
        const auto results = session.results();
        for (std::size_t index = 0; index < 3; ++index) {
            SCOPED_TRACE("request " + std::to_string(index + 1));
            EXPECT_GE(results[index].answerMicroseconds, 5000);
            EXPECT_LT(results[index].answerMicroseconds, 1'000'000);
            if (ttl <= 2) {
                EXPECT_EQ(results[index].code, ResultCode::Failed);
                EXPECT_EQ(results[index].answer, AnswerKind::TimeExceeded);
                EXPECT_EQ(results[index].reporterAddress.toString(), router);
            } else {
                EXPECT_GE(results[index].code, 5);
                EXPECT_EQ(results[index].answer, AnswerKind::Reply);
            }
        }
    }
}

// Through two real routers, the link between them 1400 bytes wide and the first dropping DSCP 46: the helper
// sends each probe as its options say, as the engine's own raw socket does. A big echo that may not be
// fragmented is answered by the router's packet too big with the MTU; the type of service the router drops
// gets no answer, another does; the interface towards the routers carries the probes and loopback, which
// leads nowhere, does not.
TEST_P(HelperEngineLab, TheProbesGoOnTheWireAsTheirOptionsSay) {
    const RouterChain chain(2);
    chain.run(1, "ip link set chain1a mtu 1400");
    chain.run(2, "ip link set chain1b mtu 1400");
    chain.run(1, "nft add table inet lab && nft add chain inet lab forward "
                 "'{ type filter hook forward priority 0; policy accept; }' && "
                 "nft add rule inet lab forward ip dscp 46 drop && "
                 "nft add rule inet lab forward ip6 dscp 46 drop");
    const bool v6 = family() == Family::V6;
    const std::string host = v6 ? chain.host6() : chain.host();
    const std::int32_t full = v6 ? 1500 - 40 - 8 : 1500 - 20 - 8;
    const auto towardsRouters = networkInterfaceIndex("chain0a");
    const auto loopback = networkInterfaceIndex("lo");
    ASSERT_TRUE(towardsRouters && loopback);
    enum class Answer { Reply, TooBig, None };
    const struct {
        const char* name;
        ProbeOptions::Fragmentation fragmentation;
        std::uint8_t typeOfService;
        std::uint32_t interfaceIndex;
        std::int32_t payload;
        Answer answer;
    } rows[] = {
        {"may not be fragmented", ProbeOptions::Fragmentation::Forbidden, 0, 0, full, Answer::TooBig},
        {"small, may not be fragmented", ProbeOptions::Fragmentation::Forbidden, 0, 0, 1000, Answer::Reply},
        {"a class the router drops", ProbeOptions::Fragmentation::Allowed, 184, 0, 32, Answer::None},
        {"another class", ProbeOptions::Fragmentation::Allowed, 32, 0, 32, Answer::Reply},
        {"towards the routers", ProbeOptions::Fragmentation::Allowed, 0, *towardsRouters, 32, Answer::Reply},
        {"loopback", ProbeOptions::Fragmentation::Allowed, 0, *loopback, 32, Answer::None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProbeOptions probe;
        probe.fragmentation = row.fragmentation;
        probe.typeOfService = row.typeOfService;
        probe.interfaceIndex = row.interfaceIndex;
        PingSession session(options(), probe);
        session.start(host.c_str(), 50, 300, row.payload);
        ASSERT_TRUE(session.waitForResults(3, 20000ms)) << "only " << session.results().size();
        session.pinger.Stop();
        EXPECT_EQ(session.pinger.socketAccess(), access());
        const auto results = session.results();
        for (std::size_t index = 0; index < 3; ++index) {
            SCOPED_TRACE("request " + std::to_string(index + 1));
            const PingSession::Reported& result = results[index];
            switch (row.answer) {
            case Answer::Reply:
                EXPECT_GE(result.code, 0);
                break;
            case Answer::TooBig:
                EXPECT_EQ(result.answer, AnswerKind::PacketTooBig);
                EXPECT_EQ(result.mtu, 1400u);
                EXPECT_EQ(result.reporterAddress.toString(), v6 ? chain.router6(1) : chain.router(1));
                break;
            case Answer::None:
                EXPECT_LT(result.code, 0);
                EXPECT_NE(result.answer, AnswerKind::Reply);
                break;
            }
        }
    }
}

// An option the kernel refuses (an interface gone by the time the run starts) fails the run at
// once on either way out, naming the option, as on the unprivileged socket.
TEST_P(HelperEngineLab, AnOptionTheKernelRefusesFailsTheRunAtOnce) {
    ProbeOptions probe;
    probe.interfaceIndex = 99999;
    PingSession session(options(), probe);
    session.start(hostOf(family()), 50, 300, 32);
    ASSERT_TRUE(session.waitForResults(2, 20000ms)) << "only " << session.results().size();
    session.pinger.Stop();
    EXPECT_EQ(session.pinger.socketAccess(), SocketAccess::Failed);
    EXPECT_EQ(session.pinger.refusedOption(), RefusedOption::Interface);
    EXPECT_NE(session.pinger.socketError(), 0);
    for (const PingSession::Reported& result : session.results()) {
        EXPECT_EQ(result.code, ResultCode::Failed);
    }
}

TEST_P(HelperEngineLab, EveryFailingRouteFailsEachRequestAtOnce) {
    const char* const hosts[] = {LabAddresses::UnreachableHost, LabAddresses::ProhibitHost,
                                 LabAddresses::BlackholeHost, LabAddresses::UnroutedHost};
    const char* const hosts6[] = {LabAddresses::UnreachableHost6, LabAddresses::ProhibitHost6,
                                  LabAddresses::BlackholeHost6, LabAddresses::UnroutedHost6};
    for (std::size_t route = 0; route < std::size(hosts); ++route) {
        const char* host = family() == Family::V6 ? hosts6[route] : hosts[route];
        SCOPED_TRACE(host);
        const auto results = run(host, 3, 50);
        ASSERT_EQ(results.size(), 3u);
        for (const auto& result : results) {
            EXPECT_EQ(result.code, ResultCode::Failed);
        }
    }
    EXPECT_TRUE(lab->responder().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, HelperEngineLab,
                         ::testing::Combine(::testing::Values(RawPath::Own, RawPath::Helper),
                                            ::testing::Values(Family::V4, Family::V6)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == RawPath::Helper ? "Helper"
                                                                                           : "OwnRawSocket") +
                                    "_" + familyName(std::get<1>(info.param));
                         });

// The engine driver, a program of its own: as nobody with datagram ICMP closed it pings only
// through the capable helper next to it, and gives the codes root gets from its own raw socket;
// without the helper, every request fails. It holds no capability while its requests go out.
enum class Runner { RootOwnRawSocket, NobodyThroughHelper, NobodyWithoutHelper };

const char* nameOf(Runner runner) {
    return runner == Runner::RootOwnRawSocket      ? "RootOwnRawSocket"
           : runner == Runner::NobodyThroughHelper ? "NobodyThroughHelper"
                                                   : "NobodyWithoutHelper";
}

void PrintTo(Runner runner, std::ostream* out) {
    *out << nameOf(runner);
}

class HelperDriverLab : public HelperLab, public ::testing::WithParamInterface<std::tuple<Runner, Family>> {};

TEST_P(HelperDriverLab, CodesAsThroughARawSocket) {
    const auto [runner, family] = GetParam();
    ProgramFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string driver = folder.copy(VARDELO_TEST_DRIVER_PATH);
    if (runner == Runner::NobodyThroughHelper && !installCapableHelper(folder)) {
        GTEST_SKIP() << "setcap failed: no file capabilities here";
    }
    const auto planned = mixedRun(family);
    lab->responder().setPlan(planOf(planned));

    std::vector<std::string> command =
        runner == Runner::RootOwnRawSocket ? std::vector<std::string>{driver} : asNobody(driver);
    command.insert(command.end(), {"-i", std::to_string(MixedInterval), "-n", std::to_string(planned.size()),
                                   hostOf(family)});
    const Spawned run = spawn(command, true);
    ASSERT_GE(run.pid, 0) << "setpriv could not be started";
    if (runner == Runner::NobodyThroughHelper) {
        // Mid-run: the requests are going out, so the driver is the one asking for them.
        EXPECT_TRUE(lab->responder().waitForRequests(3, 10000ms));
        expectNoCapability(run.pid);
    }
    const std::vector<int> codes = codesOf(readAll(run.output));
    EXPECT_EQ(waitForExit(run.pid), 0);
    if (runner == Runner::NobodyWithoutHelper) {
        ASSERT_EQ(codes.size(), planned.size());
        for (const int code : codes) {
            EXPECT_EQ(code, ResultCode::Failed);
        }
        EXPECT_TRUE(lab->responder().requests().empty());
    } else {
        expectMixedCodes(planned, codes);
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, HelperDriverLab,
                         ::testing::Combine(::testing::Values(Runner::RootOwnRawSocket,
                                                              Runner::NobodyThroughHelper,
                                                              Runner::NobodyWithoutHelper),
                                            ::testing::Values(Family::V4, Family::V6)),
                         [](const auto& info) {
                             return std::string(nameOf(std::get<0>(info.param))) + "_" +
                                    familyName(std::get<1>(info.param));
                         });

#ifdef VARDELO_TEST_WINDOW_PATH
class HelperWindowLab : public HelperLab, public ::testing::WithParamInterface<Family> {};

// The window itself, started from the command line as nobody with a recording: its requests reach
// the lab host through the helper installed next to it, it holds no capability while they do, and
// the recorded results are those of the raw path.
TEST_P(HelperWindowLab, UnprivilegedWindowPingsThroughTheHelperAndHoldsNoCapability) {
    ProgramFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string window = folder.copy(VARDELO_TEST_WINDOW_PATH);
    if (!installCapableHelper(folder)) {
        GTEST_SKIP() << "setcap failed: no file capabilities here";
    }
    const fs::path runtime = folder.path / "runtime";
    fs::create_directory(runtime);
    ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path recording = runtime / "run.csv";
    const auto planned = mixedRun(GetParam());
    lab->responder().setPlan(planOf(planned));

    std::vector<std::string> command = asNobody(window);
    command.insert(command.end(), {"-i", std::to_string(MixedInterval), "-n", std::to_string(planned.size()),
                                   "-o", recording.string(), hostOf(GetParam())});
    const Spawned run =
        spawn(command, false, {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_GE(run.pid, 0) << "setpriv could not be started";
    EXPECT_TRUE(lab->responder().waitForRequests(3, 20000ms));
    expectNoCapability(run.pid);
    RecordedCsv csv;
    const auto giveUpAt = std::chrono::steady_clock::now() + 20s;
    while (csv.rows.size() < planned.size() && std::chrono::steady_clock::now() < giveUpAt) {
        std::this_thread::sleep_for(50ms);
        csv = RecordedCsv::read(recording);
    }
    kill(run.pid, SIGTERM);
    waitForExit(run.pid);

    ASSERT_EQ(csv.rows.size(), planned.size()) << "rows recorded within 20 s";
    std::vector<int> codes;
    for (const RecordedCsv::Row& row : csv.rows) {
        if (row.result == "reply") {
            codes.push_back(static_cast<int>(std::strtod(row.rttMs.c_str(), nullptr)));
        } else {
            codes.push_back(row.result == "timeout" ? ResultCode::TimedOut : ResultCode::Failed);
        }
    }
    expectMixedCodes(planned, codes);
}

// The window as nobody, tracing the path through three real routers: every hop's probes go out
// through the helper (a helper of its own for each hop), and the recording's hop rows name the
// router that answered at each TTL, while the window holds no capability.
TEST_P(HelperWindowLab, UnprivilegedWindowTracesThePathThroughTheHelper) {
    ProgramFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string window = folder.copy(VARDELO_TEST_WINDOW_PATH);
    if (!installCapableHelper(folder)) {
        GTEST_SKIP() << "setcap failed: no file capabilities here";
    }
    const RouterChain chain(3);
    const bool v6 = GetParam() == Family::V6;
    const fs::path runtime = folder.path / "runtime";
    fs::create_directory(runtime);
    ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path recording = runtime / "path.csv";
    std::vector<std::string> command = asNobody(window);
    command.insert(command.end(), {"-t", "1", "-i", "100", "-n", "100000", "-o", recording.string(),
                                   v6 ? chain.host6() : chain.host()});
    const Spawned run =
        spawn(command, false, {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_GE(run.pid, 0) << "setpriv could not be started";

    // The recording's hop rows by their header's names: which addresses answered at each TTL.
    std::map<int, std::set<std::string>> answered;
    std::string header;
    const auto readRecording = [&] {
        answered.clear();
        std::ifstream file(recording);
        std::string line;
        std::getline(file, header);
        // Rows end with CR LF.
        const auto withoutReturn = [](std::string& text) {
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
        };
        withoutReturn(header);
        std::vector<std::string> names;
        std::stringstream columns(header);
        for (std::string name; std::getline(columns, name, ',');) {
            names.push_back(name);
        }
        const auto column = [&](const char* name) {
            return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        };
        const std::size_t hop = column("hop");
        const std::size_t address = column("address");
        const std::size_t result = column("result");
        while (std::getline(file, line)) {
            withoutReturn(line);
            std::vector<std::string> fields;
            std::stringstream stream(line);
            for (std::string field; std::getline(stream, field, ',');) {
                fields.push_back(field);
            }
            fields.resize(names.size());
            if (hop < names.size() && !fields[hop].empty() && result < names.size() &&
                fields[result] == "reply") {
                answered[std::stoi(fields[hop])].insert(fields[address]);
            }
        }
    };
    const auto found = [&] {
        for (int hop = 1; hop <= 3; ++hop) {
            if (answered[hop].count(v6 ? chain.router6(hop) : chain.router(hop)) == 0) {
                return false;
            }
        }
        return true;
    };
    bool capabilityChecked = false;
    const auto giveUpAt = std::chrono::steady_clock::now() + 30s;
    while (!found() && std::chrono::steady_clock::now() < giveUpAt) {
        std::this_thread::sleep_for(100ms);
        readRecording();
        if (!capabilityChecked && !answered.empty()) {
            // Mid-run: the hops' probes are going out.
            expectNoCapability(run.pid);
            capabilityChecked = true;
        }
    }
    kill(run.pid, SIGTERM);
    waitForExit(run.pid);
    std::string seen;
    {
        std::ifstream file(recording);
        std::string line;
        for (int count = 0; count < 12 && std::getline(file, line); ++count) {
            seen += "\n" + line;
        }
    }
    for (const auto& [hop, addresses] : answered) {
        for (const std::string& address : addresses) {
            seen += " hop " + std::to_string(hop) + ": " + address + ";";
        }
    }
    ASSERT_TRUE(found()) << "every router's answer recorded within 30 s; answers recorded:" << seen;
    for (int hop = 1; hop <= 3; ++hop) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        EXPECT_EQ(answered[hop], std::set<std::string>{v6 ? chain.router6(hop) : chain.router(hop)});
    }
    EXPECT_TRUE(capabilityChecked);
}

INSTANTIATE_TEST_SUITE_P(Families, HelperWindowLab, ::testing::Values(Family::V4, Family::V6),
                         familyOnlyName);
#endif

// A machine with IPv6 switched off (here a namespace of its own, made by a thread, which the
// pinger's worker inherits): sockets still open, but no address is left to send from. The run
// must say so, whichever way out it would take, instead of blaming permission.
TEST(HelperLabIpv6SwitchedOff, TheRunSaysWhyAndNotPermission) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    using Kinds = IcmpTransportOptions::SocketKinds;
    for (const Kinds kinds :
         {Kinds::DatagramThenRaw, Kinds::DatagramOnly, Kinds::RawOnly, Kinds::HelperOnly}) {
        SCOPED_TRACE(static_cast<int>(kinds));
        SocketAccess access = SocketAccess::Unknown;
        int error = 0;
        std::string failure;
        std::thread inside([&] {
            if (unshare(CLONE_NEWNET) != 0) {
                failure = "unshare: " + std::string(std::strerror(errno));
                return;
            }
            std::ofstream switchOff("/proc/sys/net/ipv6/conf/all/disable_ipv6");
            switchOff << "1\n";
            switchOff.close();
            if (!switchOff) {
                failure = "cannot switch IPv6 off";
                return;
            }
            IcmpTransportOptions options;
            options.socketKinds = kinds;
            options.helperPath = VARDELO_TEST_HELPER_PATH;
            PingSession session(options);
            session.start("::1", 100, 1000, 32);
            if (!session.waitForResolution(10000ms)) {
                failure = "no resolution result";
                return;
            }
            access = session.pinger.socketAccess();
            error = session.pinger.socketError();
        });
        inside.join();
        ASSERT_TRUE(failure.empty()) << failure;
        EXPECT_EQ(access, SocketAccess::Failed);
        EXPECT_EQ(error, EADDRNOTAVAIL) << std::strerror(error);
        EXPECT_EQ(SocketFailureText::text(error, Family::V6), " IPv6 is switched off on this machine");
    }
}

} // namespace
