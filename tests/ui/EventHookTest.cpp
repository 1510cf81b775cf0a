#include "ui/EventHook.h"

#include "DialogTestSupport.h"

#include <QTest>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The program run on events: a small script of the test's own writes its arguments, each ended by
// a NUL byte, to a file, so that every byte of every argument can be compared.

namespace {

namespace fs = std::filesystem;

class EventHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = fs::temp_directory_path() / ("vardelo-hook-" + std::to_string(getpid()));
        fs::create_directories(directory);
        output = directory / "arguments";
    }
    void TearDown() override { fs::remove_all(directory); }

    // A shell script as the program; the program itself is started without a shell.
    fs::path script(const char* name, const std::string& body) {
        const fs::path path = directory / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    fs::path argumentWriter() {
        return script("write-arguments", "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '" +
                                             output.string() + ".part' && mv '" + output.string() +
                                             ".part' '" + output.string() + "'");
    }
    std::vector<std::string> writtenArguments() const {
        std::ifstream file(output, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::string> words;
        std::string word;
        for (const char byte : bytes) {
            if (byte == '\0') {
                words.push_back(word);
                word.clear();
            } else {
                word += byte;
            }
        }
        return words;
    }

    fs::path directory;
    fs::path output;
};

TEST_F(EventHookTest, HostileHostNameArrivesAsOnePlainArgument) {
    const std::string hostile = "a b;$(touch pwned)`id`|&>x<'q'\"d\"*?\n\\end";
    EventReport report;
    report.change = EventDetector::Change::Kind::Ended;
    report.event.kind = RunEvent::Kind::Outage;
    report.event.cause = FailureCause::TtlExceeded;
    report.event.reporterAddress = IpAddress::fromV4({192, 0, 2, 1});
    report.event.startTime = 1500;
    report.event.lastTime = 13000;
    report.event.endTime = 13900;
    report.event.lost = 13;
    report.host = hostile;
    report.address = IpAddress::fromV4({198, 51, 100, 7});
    // 2026-12-13T17:20:12.345Z, plus 1.5 s of run time.
    report.runTimeZeroUtc = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797182412345));

    EventHook hook(argumentWriter().string());
    hook.run(report);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(output); }, StateLimitMs));
    EXPECT_EQ(writtenArguments(),
              (std::vector<std::string>{"outage", "end", hostile, "198.51.100.7", "2026-12-13T17:20:13.845Z",
                                        "12400", "13", "TTL exceeded from 192.0.2.1"}));
    EXPECT_FALSE(fs::exists(directory / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hook.pending() == 0; }, StateLimitMs));
    EXPECT_EQ(hook.failedStarts(), 0);
}

// A program that hangs is killed at the time limit, together with what it started; the window's
// thread never waits for it.
TEST_F(EventHookTest, HangingProgramIsEndedAtTheTimeLimit) {
    const fs::path pidFile = directory / "sleeper";
    const fs::path hanging = script("hang", "sleep 60 & echo $! > '" + pidFile.string() + "'; wait");
    EventHook hook(hanging.string(), std::chrono::milliseconds(2000));
    hook.run({});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, StateLimitMs));
    pid_t sleeper = 0;
    std::ifstream(pidFile) >> sleeper;
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(hook.pending(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hook.pending() == 0; }, StateLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return kill(sleeper, 0) == -1 && errno == ESRCH; }, StateLimitMs))
        << "the program's own child outlived it";
}

TEST_F(EventHookTest, MissingProgramStartsNothing) {
    EventHook hook((directory / "no-such-program").string());
    hook.run({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return hook.failedStarts() == 1; }, StateLimitMs));
    EXPECT_EQ(hook.pending(), 0);
}

// Through the window: -e from the command line, told each start and end of an outage.
TEST_F(EventHookTest, WindowRunsTheProgramAtStartAndEnd) {
    const fs::path log = directory / "log";
    const fs::path appender =
        script("append", "printf '%s %s %s %s|' \"$1\" \"$2\" \"$6\" \"$7\" >> '" + log.string() + "'");
    CVardeloDlg dialog({"-e", QString::fromStdString(appender.string())});
    showAndActivate(dialog);
    for (const auto& [sendTime, code] : {std::pair{0, 5}, {1000, -1}, {2000, -1}, {3000, -1}, {4000, 7}}) {
        dialog.pingRun().OnPingResult({sendTime, code, code >= 0 ? code * 1000 : -1});
    }
    std::string seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::ifstream file(log);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            seen = text;
            return text == "outage start 2000 3|outage end 3000 3|";
        },
        StateLimitMs))
        << seen;
}

} // namespace
