#include "chart/core/ViewPortManager.h"
#include "engine/IcmpHelper.h"
#include "engine/ProbeSource.h"
#include "measure/PingRun.h"
#include "measure/RecordingReader.h"
#include "measure/RunWindow.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"
#include "tests/support/FakeRunWindow.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// A whole run, from Start to its end, with a real pinger against the kernel's ICMP stack on
// loopback inside the process's own network namespace. The test plays the window: it shows what
// the run reports and drives the 100 ms tick.

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Enough ticks for resolution plus a handful of 10 ms requests on a busy machine.
constexpr int TickLimit = 60;

class PingRunKernelTest : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }

    // Ticks every 100 ms, like the window's refresh timer, until the run has ended or the limit is
    // reached (the sleep paces the real run as the window does; it proves nothing); then a few more
    // ticks take whatever the ended run still handed over. They need no pause: an ended run has
    // dropped its pinger, which reports nothing after its Stop.
    void tickUntilTheRunEnds(PingRun& run) {
        for (int tick = 0; tick < TickLimit && run.exists(); ++tick) {
            std::this_thread::sleep_for(100ms);
            run.OnTimer();
        }
        EXPECT_FALSE(run.exists()) << "the run did not end within " << TickLimit << " ticks";
        for (int tick = 0; tick < 3; ++tick) {
            run.OnTimer();
        }
    }

    FakeRunWindow window;
    const ViewPortManager& viewport = window.viewport;
};

TEST_F(PingRunKernelTest, RequestLimitEndsALoopbackRunAfterFiveReplies) {
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    PingRun run(window);
    run.SetSettings(10, 32);
    run.setRequestLimit(5);
    run.start("127.0.0.1");
    tickUntilTheRunEnds(run);

    EXPECT_THAT(window.statusTexts(),
                ElementsAre(" Resolving IP address ...", " Pinging 127.0.0.1", " Stopping ...", " Stopped"));
    EXPECT_THAT(window.startedHosts, ElementsAre("127.0.0.1"));
    const Statistics& statistics = run.statistics();
    const SampleSeries& series = run.series();
    EXPECT_EQ(statistics.sentCount, 5);
    EXPECT_EQ(statistics.timeoutCount, 0);
    ASSERT_EQ(series.sampleCount, 5);
    EXPECT_EQ(run.heldRows().size(), 5U);
    for (int i = 0; i < series.sampleCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(series.sampleValues[i], 0.0);
        EXPECT_LT(series.sampleValues[i], 2000.0);
        if (i > 0) {
            EXPECT_GT(series.sampleTimes[i], series.sampleTimes[i - 1]);
        }
    }
    EXPECT_EQ(viewport.fullRangeMinimum(), 0.0);
    EXPECT_EQ(viewport.fullRangeMaximum(), 60.0);
}

// A host with a port is probed with TCP connects, never faster than every 100 ms; a port nobody
// listens on refuses them, which the run counts as answers and the status line names.
TEST_F(PingRunKernelTest, AHostWithAClosedPortRefusesConnectsSentNoFasterThanEvery100Ms) {
    for (const char* host : {"127.0.0.1:9", "[::1]:9"}) {
        SCOPED_TRACE(host);
        FakeRunWindow window;
        PingRun run(window);
        run.SetSettings(10, 32);
        run.setRequestLimit(4);
        run.start(host);
        tickUntilTheRunEnds(run);

        const std::string address = host[0] == '[' ? "::1" : "127.0.0.1";
        EXPECT_THAT(window.statusTexts(), testing::Contains(" Pinging " + address + ": refused"));
        const Statistics& statistics = run.statistics();
        EXPECT_EQ(statistics.sentCount, 4);
        EXPECT_EQ(statistics.timeoutCount, 0);
        const SampleSeries& series = run.series();
        ASSERT_EQ(series.sampleCount, 4);
        for (int i = 0; i < series.sampleCount; ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(series.sampleValues[i], 0.0);
            // The grid starts at the run's time 0 and a send is never early, though one may be
            // late and the next on time again: each send lies at or after its grid time.
            EXPECT_GE(series.sampleTimes[i], 0.1 * i - 0.0005);
        }
    }
}

// Echoes that may not be fragmented, too big for a 1400-byte link between two routers: the
// status line names the cause, the MTU and the router that said so.
TEST_F(PingRunKernelTest, AnEchoTooBigForALinkOnTheWaySaysItsMtuAndRouter) {
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const RouterChain chain(2);
    chain.run(1, "ip link set chain1a mtu 1400");
    chain.run(2, "ip link set chain1b mtu 1400");
    PingRun run(window);
    ProbeOptions options;
    options.fragmentation = ProbeOptions::Fragmentation::Forbidden;
    run.setProbeOptions(options);
    run.SetSettings(100, 1500 - 28);
    run.setRequestLimit(3);
    run.start(chain.host());
    tickUntilTheRunEnds(run);

    EXPECT_THAT(
        window.statusTexts(),
        testing::Contains(" Pinging " + chain.host() + ": packet too big, MTU 1400 from " + chain.router(1)));
    EXPECT_EQ(run.statistics().sentCount, 3);
}

TEST_F(PingRunKernelTest, NameThatDoesNotResolveEndsTheRunWithNothingCounted) {
    PingRun run(window);
    run.start("no-such-host.invalid");
    tickUntilTheRunEnds(run);

    EXPECT_THAT(window.statusTexts(), ElementsAre(" Resolving IP address ...", " Cannot resolve IP address"));
    EXPECT_EQ(run.statistics().sentCount, 0);
    EXPECT_EQ(run.series().sampleCount, 0);
}

// Where the probes come from, as -I gives it: an address of this machine is pinged from, one it
// does not have is refused at Start, one of the other family than the host when the socket is
// set up, and an interface that is none at Start; whatever is refused sends nothing and says why.
TEST_F(PingRunKernelTest, TheProbeSourceIsPingedFromOrRefusedWithItsReason) {
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const struct {
        const char* name;
        const char* source;
        const char* host;
        std::vector<std::string> statusTexts;
    } rows[] = {
        {"a loopback address",
         "127.0.0.1",
         "127.0.0.1",
         {" Resolving IP address ...", " Pinging 127.0.0.1", " Stopping ...", " Stopped"}},
        {"the interface by name",
         "lo",
         "::1",
         {" Resolving IP address ...", " Pinging ::1", " Stopping ...", " Stopped"}},
        {"an address this machine lacks",
         "198.51.100.77",
         "127.0.0.1",
         {" Cannot ping from 198.51.100.77: this machine has no such address"}},
        {"an address of the other family",
         "::1",
         "127.0.0.1",
         {" Resolving IP address ...",
          " Cannot ping 127.0.0.1 from ::1: the addresses are not of one family"}},
        {"no such interface",
         "nosuch0",
         "127.0.0.1",
         {" Cannot ping: this machine has no interface nosuch0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeRunWindow rowWindow;
        PingRun run(rowWindow);
        run.SetSettings(10, 32);
        run.setRequestLimit(3);
        run.setProbeSource(row.source);
        run.start(row.host);
        for (int tick = 0; tick < TickLimit && run.exists(); ++tick) {
            std::this_thread::sleep_for(100ms);
            run.OnTimer();
        }
        EXPECT_FALSE(run.exists());
        EXPECT_EQ(rowWindow.statusTexts(), row.statusTexts);
        const bool pinged = row.statusTexts.size() == 4;
        EXPECT_EQ(run.statistics().sentCount, pinged ? 3 : 0);
        EXPECT_EQ(run.statistics().timeoutCount, 0);
    }
}

// A run whose probes are not plain echoes records their switches in a probe column on every row,
// which the reader, knowing no such column, passes over: the file reopens as the run was. A
// plain run's recording keeps its columns as they always were.
TEST_F(PingRunKernelTest, TheProbeSwitchesAreRecordedInAColumnTheReaderPassesOver) {
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() / ("vardelo-probe-" + std::to_string(getpid()) + ".csv");
    ProbeOptions options;
    options.ttl = 5;
    options.typeOfService = 184;
    options.fragmentation = ProbeOptions::Fragmentation::Forbidden;
    options.family = IpAddress::Family::V4;
    const struct {
        const char* name;
        ProbeOptions options;
        const char* source;
        const char* header;
        const char* rowEnd;
    } rows[] = {
        {"plain",
         {},
         "",
         "seq,sent_utc,run_ms,rtt_ms,result,host,address\r\n",
         ",reply,127.0.0.1,127.0.0.1\r\n"},
        {"with options", options, "127.0.0.1", "seq,sent_utc,run_ms,rtt_ms,result,host,address,probe\r\n",
         ",reply,127.0.0.1,127.0.0.1,-M do -T 5 -Q 184 -I 127.0.0.1 -4\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeRunWindow rowWindow;
        PingRun run(rowWindow);
        ASSERT_TRUE(run.setRecordFile(recording.string()));
        run.SetSettings(10, 32);
        run.setRequestLimit(4);
        run.setProbeOptions(row.options);
        run.setProbeSource(row.source);
        run.start("127.0.0.1");
        for (int tick = 0; tick < TickLimit && run.exists(); ++tick) {
            std::this_thread::sleep_for(100ms);
            run.OnTimer();
        }
        ASSERT_FALSE(run.exists());
        ASSERT_TRUE(run.setRecordFile({}));
        std::ifstream file(recording, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_THAT(text, testing::StartsWith(row.header));
        std::istringstream lines(text.substr(std::string(row.header).size()));
        int recorded = 0;
        for (std::string line; std::getline(lines, line, '\n'); ++recorded) {
            EXPECT_THAT(line + "\n", testing::EndsWith(row.rowEnd));
        }
        EXPECT_EQ(recorded, 4);
        Recording read;
        ASSERT_EQ(RecordingReader::readAll(text, read), std::nullopt);
        EXPECT_EQ(read.results.size(), 4U);
        EXPECT_EQ(read.address, "127.0.0.1");
    }
    std::filesystem::remove(recording);
}

// Three hosts in one run, one of which does not resolve: each resolved target counts its own
// requests to the limit, the one that failed stays failed without ending the others, and the
// recording tells their rows apart by host and address, each target's seq counting from 1.
TEST_F(PingRunKernelTest, SeveralHostsEachCountTheirOwnAndOneFailingLeavesTheOthersRunning) {
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() / ("vardelo-several-" + std::to_string(getpid()) + ".csv");
    PingRun run(window);
    ASSERT_TRUE(run.setRecordFile(recording.string()));
    run.SetSettings(10, 32);
    run.setRequestLimit(5);
    run.start("127.0.0.1, no-such-host.invalid, ::1");
    tickUntilTheRunEnds(run);
    ASSERT_TRUE(run.setRecordFile({}));

    EXPECT_THAT(window.startedHosts, ElementsAre("127.0.0.1 + 2"));
    ASSERT_EQ(run.targetCount(), 3U);
    EXPECT_EQ(run.target(1).status().kind, RunStatus::Kind::CannotResolve);
    EXPECT_EQ(run.target(1).statistics().sentCount, 0);
    for (const std::size_t index : {0U, 2U}) {
        SCOPED_TRACE(run.target(index).host());
        EXPECT_EQ(run.target(index).statistics().sentCount, 5);
        EXPECT_EQ(run.target(index).statistics().timeoutCount, 0);
        EXPECT_EQ(run.target(index).series().sampleCount, 5);
        EXPECT_EQ(run.target(index).status().kind, RunStatus::Kind::Stopped);
    }
    EXPECT_EQ(run.target(0).address(), IpAddress::fromV4({127, 0, 0, 1}));
    EXPECT_EQ(run.target(2).address().toString(), "::1");

    std::ifstream file(recording, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::filesystem::remove(recording);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
    }
    ASSERT_EQ(lines.size(), 11U) << "the header and five rows for each resolved host";
    std::map<std::string, std::vector<std::string>> seqByHost;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        const std::string seq = line.substr(0, line.find(','));
        const std::string hostAndAddress = line.substr(line.rfind(',', line.rfind(',') - 1) + 1);
        seqByHost[hostAndAddress].push_back(seq);
        EXPECT_THAT(line, testing::EndsWith(",reply," + hostAndAddress));
    }
    EXPECT_THAT(seqByHost, ElementsAre(std::pair{std::string("127.0.0.1,127.0.0.1"),
                                                 std::vector<std::string>{"1", "2", "3", "4", "5"}},
                                       std::pair{std::string("::1,::1"),
                                                 std::vector<std::string>{"1", "2", "3", "4", "5"}}));

    // Reopened, the recording is a run of the two hosts that answered again, each as it was.
    Recording read;
    ASSERT_EQ(RecordingReader::readAll(text, read), std::nullopt);
    ASSERT_EQ(read.otherTargets.size(), 1U);
    FakeRunWindow reviewWindow;
    PingRun review(reviewWindow);
    review.review(read, "several.csv");
    ASSERT_EQ(review.targetCount(), 2U);
    for (const auto& [reviewed, live] : {std::pair{0U, 0U}, std::pair{1U, 2U}}) {
        SCOPED_TRACE(run.target(live).host());
        EXPECT_EQ(review.target(reviewed).host(), run.target(live).host());
        EXPECT_EQ(review.target(reviewed).statistics().sentCount, 5);
        EXPECT_EQ(review.target(reviewed).statistics().rttSum, run.target(live).statistics().rttSum);
        const SampleSeries& reviewedSeries = review.target(reviewed).series();
        const SampleSeries& liveSeries = run.target(live).series();
        EXPECT_TRUE(std::equal(reviewedSeries.sampleTimes.begin(), reviewedSeries.sampleTimes.begin() + 5,
                               liveSeries.sampleTimes.begin()))
            << "the same send times on the run's one clock";
    }
}

// ping_group_range closed and the raw fallback not tried: the kernel refuses both, the engine fails
// every request at once, and none of those failures may reach the counters.
TEST_F(PingRunKernelTest, RunWithoutIcmpPermissionEndsWithNothingCounted) {
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Raw);
    IcmpTransportOptions datagramOnly;
    datagramOnly.socketKinds = IcmpTransportOptions::SocketKinds::DatagramOnly;
    PingRun run(window, icmpProbeSources(datagramOnly));
    run.start("127.0.0.1");
    tickUntilTheRunEnds(run);

    EXPECT_THAT(window.statusTexts(),
                ElementsAre(" Resolving IP address ...", " No permission to send ICMP"));
    EXPECT_EQ(run.statistics().sentCount, 0);
    EXPECT_EQ(run.statistics().timeoutCount, 0);
    EXPECT_EQ(run.series().sampleCount, 0);
}

// The helper's children among this process's threads' children: the one the run started.
std::vector<pid_t> helperChildren() {
    std::vector<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) {
            std::ifstream command("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            std::getline(command, name);
            if (std::string(IcmpHelper::FileName).starts_with(name)) {
                children.push_back(child);
            }
        }
    }
    return children;
}

// The helper killed in the middle of a run: the status line says how it ended instead of going
// on with " Pinging ..." over requests that all fail, and the run ends with what it counted.
TEST_F(PingRunKernelTest, AHelperThatDiesEndsTheRunAndSaysHow) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the helper in the build tree has no capability; only root opens its raw socket";
    }
    IcmpTransportOptions helperOnly;
    helperOnly.socketKinds = IcmpTransportOptions::SocketKinds::HelperOnly;
    helperOnly.helperPath = VARDELO_TEST_HELPER_PATH;
    PingRun run(window, icmpProbeSources(helperOnly));
    run.SetSettings(10, 32);
    run.start("127.0.0.1");
    for (int tick = 0; tick < TickLimit && run.statistics().sentCount < 5; ++tick) {
        std::this_thread::sleep_for(100ms);
        run.OnTimer();
    }
    ASSERT_GE(run.statistics().sentCount, 5)
        << "fewer than 5 results through the helper in " << TickLimit << " ticks";
    const std::vector<pid_t> helpers = helperChildren();
    ASSERT_EQ(helpers.size(), 1U);
    ASSERT_EQ(kill(helpers.front(), SIGKILL), 0);
    tickUntilTheRunEnds(run);

    EXPECT_THAT(window.statusTexts(), ElementsAre(" Resolving IP address ...", " Pinging 127.0.0.1",
                                                  " The ICMP helper ended: killed by signal 9 (SIGKILL)"));
    // What came before the helper died is counted, and no request failed for want of it (nor timed
    // out: loopback answers in well under the 2 s time-out).
    EXPECT_GE(run.statistics().sentCount, 5);
    EXPECT_EQ(run.statistics().timeoutCount, 0);
}

} // namespace
