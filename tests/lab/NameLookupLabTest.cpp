#include "engine/CPinger.h"
#include "engine/NameLookups.h"
#include "tests/lab/fixture/LabAddresses.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/SilentNameserver.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

// Runs started and stopped while the nameserver keeps the resolver waiting: the lookups they
// walk away from stay few, and so do the threads and descriptors behind them.

namespace {

using namespace std::chrono_literals;

bool resolverAsksTheLabNameserver() {
    std::ifstream config("/etc/resolv.conf");
    const std::string content((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    return content == SilentNameserver::resolverConfig();
}

std::ptrdiff_t entriesIn(const char* folder) {
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

// The threads of the process once those that were joined have left /proc: the kernel wakes a
// joiner before it takes the thread's task away, so a thread just joined may still be listed for
// a moment. Waits, up to limit, for at most `expected`.
std::ptrdiff_t settledThreads(std::ptrdiff_t expected, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::ptrdiff_t threads = entriesIn("/proc/self/task");
    while (threads > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100us);
        threads = entriesIn("/proc/self/task");
    }
    return threads;
}

// Whether a run's resolution result comes within limit.
class ResolutionSeen {
public:
    PingResultSink sink() {
        return [this](const PingResult& result) {
            if (result.code == ResultCode::ResolutionFinished) {
                const std::lock_guard guard(lock_);
                seen_ = true;
                changed_.notify_all();
            }
        };
    }
    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return seen_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool seen_ = false;
};

TEST(NameLookupLab, StartStopCyclesDuringAHungLookupKeepThreadsAndDescriptorsBounded) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    if (!resolverAsksTheLabNameserver()) {
        GTEST_SKIP() << "no private resolv.conf naming the lab nameserver";
    }
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    SilentNameserver nameserver;
    const std::ptrdiff_t threadsBefore = entriesIn("/proc/self/task");
    const std::ptrdiff_t descriptorsBefore = entriesIn("/proc/self/fd");

    {
        CPinger first;
        first.Start(LabAddresses::NameOnlyDnsKnows, nullptr);
        ASSERT_TRUE(nameserver.waitForQuery(10s)) << "the lookup never reached the nameserver";
        first.Stop();
    }
    // The hung lookup is the one thread the process keeps.
    const std::ptrdiff_t threadsKept = threadsBefore + 1;
    std::ptrdiff_t mostThreads = 0;
    std::ptrdiff_t mostDescriptors = 0;
    for (int cycle = 0; cycle < 500; ++cycle) {
        settledThreads(threadsKept, 1s);
        CPinger pinger;
        pinger.Start(LabAddresses::NameOnlyDnsKnows, nullptr);
        mostThreads = std::max(mostThreads, entriesIn("/proc/self/task"));
        mostDescriptors = std::max(mostDescriptors, entriesIn("/proc/self/fd"));
        pinger.Stop();
    }
    // The first lookup still hangs, and every later run waited for it instead of starting another.
    EXPECT_EQ(NameLookups::process().running(), 1);
    // The run's worker and the lookup; the lookup's socket, the run's socket and wake-up.
    EXPECT_LE(mostThreads - threadsBefore, 2);
    EXPECT_LE(mostDescriptors - descriptorsBefore, 6);
    EXPECT_LE(settledThreads(threadsKept, 1s) - threadsBefore, 1);

    // Another name is looked up beside the hung one: a run to a literal resolves at once.
    CPinger other;
    ResolutionSeen resolution;
    other.Start("127.0.0.1", resolution.sink());
    EXPECT_TRUE(resolution.waitFor(5s)) << "the run waited behind the hung lookup";
    other.Stop();
    EXPECT_EQ(other.resolvedAddress().toString(), "127.0.0.1");
}

} // namespace

// The process's own network namespace and a private resolv.conf that asks the lab's silent
// nameserver, both before gtest or anything else can start a thread.
int main(int argc, char** argv) {
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "network lab unavailable: %s\n", error.c_str());
    } else if (const std::string resolverError =
                   LabNetwork::overlayFile("/etc/resolv.conf", SilentNameserver::resolverConfig());
               !resolverError.empty()) {
        std::fprintf(stderr, "lab nameserver unavailable: %s\n", resolverError.c_str());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
