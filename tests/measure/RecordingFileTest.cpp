/*
 * Tests that what is appended to a recording reaches the disk, and what happens when it can't. The
 * first tests drive RecordingFile directly, the later ones go through ResultRecorder, which adds
 * the CSV header and rows. Writing happens on another thread, so a test appends, may flush, and
 * then polls the file or the failure flag with waitFor. Where a test reads the file without
 * polling, it relies on the close before it having written everything. Each test works in a folder
 * of its own.
 */
#include "measure/RecordingFile.h"

#include "measure/ResultRecorder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Long enough for a busy machine; the writer's own period is far shorter.
constexpr auto WaitLimit = 10s;

// Reads the bytes unchanged, so "\r\n" can be compared exactly. A file that can't be opened gives
// an empty string, which lets a poll start before anything is there.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Polls every 5 ms and gives false once WaitLimit has passed. The condition runs many times, so
// one with a side effect must keep what it obtained.
template <typename Condition> bool waitFor(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + WaitLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class RecordingFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running side by side out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("vardelo-recording-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_F(RecordingFileTest, FilesThatCannotBeWrittenAreRefused) {
    // In order: a place where no file can be created even by root, a parent folder that doesn't
    // exist, a folder instead of a file, and an empty path.
    for (const std::string& path : {std::string("/proc/x.csv"), (folder / "missing" / "r.csv").string(),
                                    folder.string(), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(RecordingFile::create(path), nullptr);
    }
}

TEST_F(RecordingFileTest, EverythingAppendedIsInTheFileInOrderOnceClosed) {
    const auto path = folder / "r.csv";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // create() opens the path. Any of it left over would break the comparison below.
    std::ofstream(path) << "an older recording, longer than the new one will be\n";
    std::string expected;
    {
        // The inner scope destroys the file before it is read. No flush is called, so closing
        // alone has to write out what is still waiting.
        auto file = RecordingFile::create(path.string());
        ASSERT_NE(file, nullptr);
        for (int line = 0; line < 20000; ++line) {
            const std::string text = std::to_string(line) + "\r\n";
            file->append(text);
            expected += text;
        }
    }
    EXPECT_EQ(contentOf(path), expected);
}

TEST_F(RecordingFileTest, TextReachesTheDiskWhileTheFileStaysOpen) {
    const auto path = folder / "r.csv";
    auto file = RecordingFile::create(path.string());
    ASSERT_NE(file, nullptr);

    // Nobody asks: the writer's own period puts it there.
    file->append("first\r\n");
    EXPECT_TRUE(waitFor([&] { return contentOf(path) == "first\r\n"; })) << contentOf(path);

    file->append("second\r\n");
    file->flush();
    // Polled even after flush(): the test doesn't expect the text to be on disk when that call
    // returns.
    EXPECT_TRUE(waitFor([&] { return contentOf(path) == "first\r\nsecond\r\n"; })) << contentOf(path);
    EXPECT_FALSE(file->writeFailed());
}

TEST_F(RecordingFileTest, FullDeviceEndsTheWriting) {
    auto file = RecordingFile::create("/dev/full");
    ASSERT_NE(file, nullptr) << "/dev/full opens for writing; its writes fail with ENOSPC";
    file->append("row\r\n");
    file->flush();
    EXPECT_TRUE(waitFor([&] { return file->writeFailed(); }));
}

// A disk that fills up in the middle of a line: a small tmpfs, mounted in a mount namespace of
// this thread's own (the writer thread it starts shares it) so that no other process sees it.
TEST_F(RecordingFileTest, DiskFullMidLineLeavesWholeLinesAndWritesNothingMore) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    if (unshare(CLONE_NEWNS) != 0) {
        GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    }
    // Without this the mount would travel back into the namespace it came from.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    // 16 kB is four pages of 4096 bytes. The spare file takes one, leaving 12288 bytes for the
    // 38000 appended below.
    ASSERT_EQ(mount("vardelo-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k"), 0)
        << std::strerror(errno);
    // Runs on every way out, a failed ASSERT included, and before TearDown, which could not remove
    // a folder that is still a mount point. MNT_DETACH lets it succeed even if a file there is
    // still open.
    struct Unmount {
        const std::filesystem::path& at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder};
    // Room freed after the failure, for a writer that would go on.
    std::ofstream(folder / "spare", std::ios::binary) << std::string(4096, 's');

    const auto path = folder / "r.csv";
    std::string appended;
    {
        auto file = RecordingFile::create(path.string());
        ASSERT_NE(file, nullptr);
        // Lines of 38 bytes: a page of 4096 bytes ends inside one.
        for (int line = 10000; line < 11000; ++line) {
            const std::string text = std::to_string(line) + ",2026-12-14T16:00:00.000Z,1.500\r\n";
            file->append(text);
            appended += text;
        }
        file->flush();
        ASSERT_TRUE(waitFor([&] { return file->writeFailed(); }));
        // Read as soon as the failure shows, so the cut-off line must already be gone by then.
        const std::string kept = contentOf(path);
        EXPECT_FALSE(kept.empty());
        EXPECT_EQ(kept.size() % 38, 0U) << "a part of a line at the end";
        // What was kept must be the beginning of what was appended, with no line lost or out of
        // order.
        EXPECT_EQ(appended.compare(0, kept.size(), kept), 0);

        // With a page free again a write could succeed, so an unchanged file shows that the writer
        // stopped, not that the disk is still full.
        std::filesystem::remove(folder / "spare");
        file->append("later\r\n");
        file->flush();
        // Closing writes whatever would still be written.
        file.reset();
        EXPECT_EQ(contentOf(path), kept) << "written after the failure";
    }
}

TEST_F(RecordingFileTest, RecorderStartsTheFileAfreshWithTheHeaderAtEachBegin) {
    const auto path = folder / "r.csv";
    ResultRecorder recorder;
    EXPECT_FALSE(recorder.begin()) << "no file named";
    recorder.setTarget(path.string());
    ASSERT_TRUE(recorder.begin());
    const ResultCsv::Host resolving{"gate,way", {}};
    const ResultCsv::Host resolved{"gate,way", "2001:db8::1"};
    // The round trip of 1500 appears as 1.500 in rtt_ms, and the missing sending time as an empty
    // field.
    recorder.record({1, std::nullopt, 0, 1500, ResultRow::Kind::Reply}, resolving);
    recorder.record({2, std::nullopt, 100, std::nullopt, ResultRow::Kind::Timeout}, resolved);
    recorder.flush();
    // The host as typed, quoted where it must be, and its address where it is known.
    const std::string firstRun = "seq,sent_utc,run_ms,rtt_ms,result,host,address\r\n"
                                 "1,,0,1.500,reply,\"gate,way\",\r\n"
                                 "2,,100,,timeout,\"gate,way\",2001:db8::1\r\n";
    EXPECT_TRUE(waitFor([&] { return contentOf(path) == firstRun; })) << contentOf(path);

    ASSERT_TRUE(recorder.begin());
    recorder.record({1, std::nullopt, 0, std::nullopt, ResultRow::Kind::Failed}, resolved);
    // Clearing the target ends the recording. The file is compared below without polling, so row 1
    // must be written by the time this returns, and row 2 must go nowhere.
    recorder.setTarget({});
    EXPECT_FALSE(recorder.recording());
    recorder.record({2, std::nullopt, 100, std::nullopt, ResultRow::Kind::Failed}, resolved);
    EXPECT_EQ(contentOf(path),
              "seq,sent_utc,run_ms,rtt_ms,result,host,address\r\n1,,0,,failed,\"gate,way\",2001:db8::1\r\n");
}

TEST_F(RecordingFileTest, RecorderKeepsATargetItCannotOpen) {
    ResultRecorder recorder;
    recorder.setTarget("/proc/x.csv");
    EXPECT_FALSE(recorder.begin());
    EXPECT_FALSE(recorder.recording());
    // A failed begin() leaves the target set, unlike a write failure, after which hasTarget() is
    // false.
    EXPECT_EQ(recorder.target(), "/proc/x.csv");
}

TEST_F(RecordingFileTest, RecorderGivesAWriteFailureOnceAndStopsRecording) {
    ResultRecorder recorder;
    recorder.setTarget("/dev/full");
    ASSERT_TRUE(recorder.begin());
    recorder.record({1, std::nullopt, 0, 1000, ResultRow::Kind::Reply}, {"gw", "192.0.2.1"});
    recorder.flush();
    std::optional<std::string> failed;
    // The failure is handed over a single time, so the condition stores it while polling; a second
    // call afterwards gives nothing.
    EXPECT_TRUE(waitFor([&] { return (failed = recorder.takeWriteFailure()).has_value(); }));
    EXPECT_EQ(failed, "/dev/full");
    EXPECT_FALSE(recorder.recording());
    EXPECT_FALSE(recorder.hasTarget());
    EXPECT_EQ(recorder.takeWriteFailure(), std::nullopt);
}

} // namespace
