// The privileged helper end to end: the engine driver runs as nobody, without any capability, in
// the lab's namespace with ping_group_range closed, so neither socket opens for it. With the
// helper next to it holding cap_net_raw the run works and the driver still holds no capability;
// without the helper every request fails.
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

int waitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t length = read(descriptor, buffer, sizeof buffer);
        if (length > 0) {
            text.append(buffer, static_cast<std::size_t>(length));
        } else if (length == 0 || errno != EINTR) {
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

enum class Helper { CapableNextToTheProgram, Missing };

const char* nameOf(Helper helper) {
    return helper == Helper::Missing ? "Missing" : "CapableNextToTheProgram";
}

void PrintTo(Helper helper, std::ostream* out) {
    *out << nameOf(helper);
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
        EXPECT_EQ(statusField(pid, "CapPrm"), "0000000000000000");
        EXPECT_EQ(statusField(pid, "CapEff"), "0000000000000000");
    }

    std::unique_ptr<LabHost> lab;
};

class HelperLabTest : public HelperLab, public ::testing::WithParamInterface<Helper> {};

TEST_P(HelperLabTest, UnprivilegedDriverPingsOnlyThroughTheHelperAndHoldsNoCapability) {
    ProgramFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string driver = folder.copy(VARDELO_TEST_DRIVER_PATH);
    if (GetParam() == Helper::CapableNextToTheProgram && !installCapableHelper(folder)) {
        GTEST_SKIP() << "setcap failed: no file capabilities here";
    }

    std::vector<std::string> command = asNobody(driver);
    command.insert(command.end(), {"-i", "10", "-n", std::to_string(RequestCount), LabAddresses::Host});
    const Spawned run = spawn(command, true);
    ASSERT_GE(run.pid, 0) << "setpriv could not be started";

    if (GetParam() == Helper::CapableNextToTheProgram) {
        // Mid-run: the requests are going out, so the driver is the one sending them.
        EXPECT_TRUE(lab->responder().waitForRequests(5, 10000ms));
        expectNoCapability(run.pid);
    }
    const std::vector<int> codes = codesOf(readAll(run.output));
    EXPECT_EQ(waitForExit(run.pid), 0);

    ASSERT_EQ(codes.size(), static_cast<std::size_t>(RequestCount));
    for (std::size_t index = 0; index < codes.size(); ++index) {
        SCOPED_TRACE("request " + std::to_string(index + 1));
        if (GetParam() == Helper::CapableNextToTheProgram) {
            EXPECT_GE(codes[index], 0);
        } else {
            EXPECT_EQ(codes[index], -2);
        }
    }
    if (GetParam() == Helper::Missing) {
        EXPECT_TRUE(lab->responder().requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Helpers, HelperLabTest,
                         ::testing::Values(Helper::CapableNextToTheProgram, Helper::Missing),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

#ifdef VARDELO_TEST_WINDOW_PATH
// The window itself, started from the command line as nobody: its requests reach the lab host
// through the helper installed next to it, and it holds no capability while they do.
TEST_F(HelperLab, UnprivilegedWindowPingsThroughTheHelperAndHoldsNoCapability) {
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

    std::vector<std::string> command = asNobody(window);
    command.insert(command.end(), {"-i", "10", "-n", "1000", LabAddresses::Host});
    const Spawned run =
        spawn(command, false, {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_GE(run.pid, 0) << "setpriv could not be started";
    EXPECT_TRUE(lab->responder().waitForRequests(20, 20000ms));
    expectNoCapability(run.pid);
    kill(run.pid, SIGTERM);
    waitForExit(run.pid);
}
#endif

} // namespace
