#include "measure/EventHook.h"

#include "DialogTestSupport.h"
#include "ui/EventCommands.h"

#include <QTest>
#include <atomic>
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
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        directory = fs::temp_directory_path() / ("vardelo-hook-" + std::to_string(getpid()));
        fs::create_directories(directory);
        output = directory / "arguments";
    }
    void TearDown() override { fs::remove_all(directory); }

    // A shell script as the program; the program itself is started without a shell.
    fs::path script(const char* name, const std::string& body) {
        const fs::path path = directory / name;
        // The temporary stream closes at the end of this statement. The script must be flushed and
        // no longer open for writing before it is started, or Linux refuses to execute it.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    fs::path argumentWriter() {
        // Writes to a .part file and renames it, so the output appears under its final name only
        // when complete; the test waits merely for that name to exist.
        return script("write-arguments", "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '" +
                                             output.string() + ".part' && mv '" + output.string() +
                                             ".part' '" + output.string() + "'");
    }
    std::vector<std::string> writtenArguments() const {
        std::ifstream file(output, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::string> words;
        std::string word;
        for (const char byte : bytes) {
            // A word counts only once its NUL is seen, so an empty argument is kept as an empty
            // word and an unterminated tail is dropped.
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
    // The limit must leave the script time to write the pid file, since pending() is expected to
    // be 1 after that.
    EventHook hook(hanging.string(), std::chrono::milliseconds(2000));
    hook.run({});
    // The redirection creates the file before echo fills it, so existence alone could yield an
    // empty read.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, StateLimitMs));
    pid_t sleeper = 0;
    std::ifstream(pidFile) >> sleeper;
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(hook.pending(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hook.pending() == 0; }, StateLimitMs));
    // Signal 0 only asks whether the process exists. A killed process still counts until it is
    // reaped, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return kill(sleeper, 0) == -1 && errno == ESRCH; }, StateLimitMs))
        << "the program's own child outlived it";
}

TEST_F(EventHookTest, MissingProgramStartsNothing) {
    EventHook hook((directory / "no-such-program").string());
    hook.run({});
    // A failed start is counted here and must not remain in pending().
    EXPECT_TRUE(QTest::qWaitFor([&] { return hook.failedStarts() == 1; }, StateLimitMs));
    EXPECT_EQ(hook.pending(), 0);
}

// Whether the process has ended: gone, or a zombie its new parent has yet to reap.
bool ended(pid_t pid) {
    if (kill(pid, 0) == -1 && errno == ESRCH) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

pid_t pidIn(const fs::path& file) {
    pid_t pid = 0;
    if (!QTest::qWaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; }, StateLimitMs)) {
        return 0;
    }
    std::ifstream(file) >> pid;
    return pid;
}

EventReport reportFor(const std::string& host) {
    EventReport report;
    report.host = host;
    return report;
}

// A program that ends at once but leaves a child behind: the child is killed at the time limit.
// And a program still running when the hook goes (the window closes) is ended with its child.
TEST_F(EventHookTest, WhatAProgramStartedIsEndedAtTheTimeLimitAndAtClose) {
    const fs::path leftFile = directory / "left";
    const fs::path leaving = script("leave", "sleep 60 & echo $! > '" + leftFile.string() + "'");
    {
        EventHook hook(leaving.string(), std::chrono::milliseconds(1000));
        hook.run({});
        const pid_t left = pidIn(leftFile);
        ASSERT_GT(left, 0) << "the program did not start its child";
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended(left); }, StateLimitMs))
            << "the child of a program that ended outlived the time limit";
    }
    const fs::path runningFile = directory / "running";
    const fs::path hanging = script("hang", "sleep 60 & echo $! > '" + runningFile.string() + "'; wait");
    pid_t child = 0;
    {
        EventHook hook(hanging.string());
        hook.run({});
        child = pidIn(runningFile);
        ASSERT_GT(child, 0) << "the program did not start its child";
        EXPECT_EQ(hook.pending(), 1);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended(child); }, StateLimitMs))
        << "a program running when the hook went outlived it";
}

// Events far faster than the program: at most QueueLimit wait, the oldest are dropped (said once),
// and the newest still runs.
TEST_F(EventHookTest, TheQueueKeepsTheNewestHundred) {
    const fs::path gate = directory / "gate";
    const fs::path log = directory / "log";
    const fs::path gated =
        script("gated", "while [ ! -e '" + gate.string() +
                            "' ]; do sleep 0.01; done; printf '%s\\n' \"$3\" >> '" + log.string() + "'");
    std::atomic<int> behind = 0;
    EventHook::Notices notices;
    notices.fellBehind = [&behind] { ++behind; };
    EventHook hook(gated.string(), std::chrono::milliseconds(60000), notices);
    constexpr int Events = 250;
    for (int event = 1; event <= Events; ++event) {
        hook.run(reportFor(std::to_string(event)));
    }
    EXPECT_LE(hook.pending(), static_cast<int>(EventHook::QueueLimit) + 1);
    EXPECT_GE(hook.dropped(), Events - static_cast<int>(EventHook::QueueLimit) - 1);
    EXPECT_EQ(behind, 1);
    std::ofstream{gate};
    ASSERT_TRUE(QTest::qWaitFor([&] { return hook.pending() == 0; }, 60000)) << "the queue did not drain";
    std::ifstream file(log);
    std::vector<std::string> ran;
    for (std::string line; std::getline(file, line);) {
        ran.push_back(line);
    }
    EXPECT_EQ(static_cast<int>(ran.size()) + hook.dropped(), Events);
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), std::to_string(Events));
}

// An event that waited longer than a minute for its turn is dropped: its program never runs.
TEST_F(EventHookTest, AnEventOlderThanAMinuteIsNotRun) {
    const fs::path log = directory / "log";
    const fs::path runningFile = directory / "running";
    const fs::path appender = script("append", "printf '%s\\n' \"$3\" >> '" + log.string() +
                                                   "'; [ \"$3\" = first ] && { echo $$ > '" +
                                                   runningFile.string() + "'; exec sleep 60; }; true");
    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::now()};
    EventHook hook(appender.string(), std::chrono::milliseconds(100000), {}, [&now] { return now.load(); });
    hook.run(reportFor("first"));
    ASSERT_GT(pidIn(runningFile), 0) << "the first program did not start";
    hook.run(reportFor("late"));
    hook.run(reportFor("later"));
    now = now.load() + std::chrono::seconds(61);
    hook.run(reportFor("fresh"));
    // The first is ended at its time limit, 100 s on; the two that waited longer than a minute are
    // dropped, the one queued since runs.
    now = now.load() + std::chrono::seconds(40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hook.pending() == 0; }, StateLimitMs));
    std::ifstream file(log);
    std::vector<std::string> ran;
    for (std::string line; std::getline(file, line);) {
        ran.push_back(line);
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "fresh"}));
    EXPECT_EQ(hook.dropped(), 2);
}

TEST_F(EventHookTest, RunnableTellsWhyAProgramCannotRun) {
    const fs::path plain = directory / "plain";
    std::ofstream(plain) << "#!/bin/sh\n";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(EventHook::runnable(argumentWriter().string()), 0);
    EXPECT_EQ(EventHook::runnable("sh"), 0);
    EXPECT_EQ(EventHook::runnable("/nonexistent"), ENOENT);
    EXPECT_EQ(EventHook::runnable("vardelo-no-such-program"), ENOENT);
    EXPECT_EQ(EventHook::runnable(directory.string()), EISDIR);
    if (geteuid() != 0) {
        EXPECT_EQ(EventHook::runnable(plain.string()), EACCES);
    }
}

// -e naming a program that is not there: said on standard error and in the status line, once.
TEST_F(EventHookTest, AMissingProgramIsSaidOnce) {
    testing::internal::CaptureStderr();
    CVardeloDlg dialog({"-e", "/nonexistent"});
    showAndActivate(dialog);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Cannot run /nonexistent: No such file or directory");
    for (const auto& [sendTime, code] : {std::pair{0, 5}, {1000, -1}, {2000, -1}, {3000, -1}, {4000, 7}}) {
        dialog.pingRun().OnPingResult({sendTime, code, code >= 0 ? code * 1000 : -1});
    }
    // The first event's start fails as well; that is not said again.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialog.eventCommands().hook()->failedStarts() > 0; }, StateLimitMs));
    QApplication::processEvents();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "vardelo: -e /nonexistent: No such file or directory\n";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;
}

// Through the window: -e from the command line, told each start and end of an outage.
TEST_F(EventHookTest, WindowRunsTheProgramAtStartAndEnd) {
    const fs::path log = directory / "log";
    // Of the arguments, $1 is the kind, $2 start or end, $6 the duration and $7 the number lost.
    const fs::path appender =
        script("append", "printf '%s %s %s %s|' \"$1\" \"$2\" \"$6\" \"$7\" >> '" + log.string() + "'");
    CVardeloDlg dialog({"-e", QString::fromStdString(appender.string())});
    showAndActivate(dialog);
    // A code of -1 is a lost request. The third loss reports the start, with 3000 - 1000 = 2000 ms
    // and 3 lost; the reply to the request sent at 4000 reports the end, with 4000 - 1000 = 3000
    // ms.
    for (const auto& [sendTime, code] : {std::pair{0, 5}, {1000, -1}, {2000, -1}, {3000, -1}, {4000, 7}}) {
        dialog.pingRun().OnPingResult({sendTime, code, code >= 0 ? code * 1000 : -1});
    }
    // Keeps the last text read, so a timeout prints what had been logged.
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
