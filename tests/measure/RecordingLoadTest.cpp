// Files a recording is opened from that are not what they seem: a FIFO, a device, a sparse file
// far larger than its rows, more rows than memory holds. Each is refused with a reason, the load
// finishes on its own, and the process goes on.
#include "measure/RecordingLoad.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds LoadLimit{30};

class RecordingLoadTest : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("vardelo-load-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static bool finishes(const RecordingLoad& load) {
        const auto deadline = std::chrono::steady_clock::now() + LoadLimit;
        while (!load.finished()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::filesystem::path folder;
};

std::string rows(int count) {
    std::string text = "seq,run_ms,rtt_ms,result\n";
    for (int row = 1; row <= count; ++row) {
        text += std::to_string(row) + ",0,,timeout\n";
    }
    return text;
}

// Opening a FIFO waits for a writer, and reading it for its next byte: the load refuses it at
// once, so that closing the window or opening another file never waits on it.
TEST_F(RecordingLoadTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    const std::string fifo = (folder / "pipe.csv").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    auto load = std::make_unique<RecordingLoad>(fifo);
    if (!finishes(*load)) {
        // A load blocked in open() goes on once a writer comes and goes.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        FAIL() << "the load of a FIFO did not finish within " << LoadLimit.count() << " s";
    }
    const RecordingLoad::Outcome outcome = load->take();
    EXPECT_FALSE(outcome.recording.has_value());
    EXPECT_EQ(outcome.problem, "not a regular file");
}

// A device that never ends (or ends nowhere near a recording) is refused before a byte is read.
TEST_F(RecordingLoadTest, DevicesAreRefused) {
    for (const char* device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        RecordingLoad load(device);
        ASSERT_TRUE(finishes(load)) << "the load of a device did not finish within " << LoadLimit.count()
                                    << " s";
        EXPECT_EQ(load.take().problem, "not a regular file");
    }
}

// 100 GB by its size, 20 kB of rows and a hole: the room made for the results follows the rows
// read, not the size, and the hole's NUL bytes are refused as a line no recording has.
TEST_F(RecordingLoadTest, ASparseFileCostsWhatItsRowsDo) {
    const std::filesystem::path path = folder / "sparse.csv";
    std::ofstream(path, std::ios::binary) << rows(1099);
    std::error_code error;
    std::filesystem::resize_file(path, std::uintmax_t{100} << 30, error);
    if (error) {
        GTEST_SKIP() << "this file system holds no sparse file of 100 GB: " << error.message();
    }
    RecordingLoad load(path.string());
    ASSERT_TRUE(finishes(load)) << "the load of a sparse file did not finish within " << LoadLimit.count()
                                << " s";
    const RecordingLoad::Outcome outcome = load.take();
    EXPECT_FALSE(outcome.recording.has_value());
    EXPECT_EQ(outcome.problem, "line 1101: a line longer than 64 kB");
}

// Loads the file with the process's data held to little more than it has now: 0 when the load
// refuses it for want of memory. The limit counts memory made writable, not address space that
// the allocator holds in reserve.
int loadWithLittleMemory(const std::string& path) {
    std::ifstream status("/proc/self/status");
    rlim_t data = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmData:")) {
            data = std::stoull(line.substr(7)) << 10;
        }
    }
    const rlim_t limit = data + (rlim_t{32} << 20);
    const rlimit space{limit, limit};
    if (data == 0 || setrlimit(RLIMIT_DATA, &space) != 0) {
        std::fprintf(stderr, "no limit on the data: %s\n", std::strerror(errno));
        return 2;
    }
    const auto load = std::make_unique<RecordingLoad>(path);
    const auto deadline = std::chrono::steady_clock::now() + LoadLimit;
    while (!load->finished()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the load did not finish within %lld s\n",
                         static_cast<long long>(LoadLimit.count()));
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const RecordingLoad::Outcome outcome = load->take();
    std::fprintf(stderr, "problem: %s\n", outcome.problem.c_str());
    return !outcome.recording && outcome.problem == std::strerror(ENOMEM) ? 0 : 1;
}

// More rows than the memory the process may have: the load says so and the process lives on (in
// a child of its own, whose memory is held).
TEST_F(RecordingLoadTest, RunningOutOfMemoryRefusesTheFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' allocators reserve their shadow under the same limit and end the process
    // when it runs out rather than throw: what this test proves is the normal build's.
    GTEST_SKIP() << "a sanitizer's allocator does not throw when the data limit is reached";
#endif
    const std::string path = (folder / "many.csv").string();
    // 3 million rows: some 45 MB of text and as much in results.
    std::ofstream(path, std::ios::binary) << rows(3'000'000);
    EXPECT_EXIT(std::_Exit(loadWithLittleMemory(path)), testing::ExitedWithCode(0), "problem: ");
}

} // namespace
