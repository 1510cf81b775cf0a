/*
 * Starts the built binary as a child process and judges it from outside, by its exit status, its
 * two output streams and the CSV it records. The tests strip the display variables from the
 * environment and add back only what a case needs: a DISPLAY with no server behind it, or Qt's
 * offscreen platform where a window has to open. Where the program should keep running, a test
 * waits for a sign of progress, notes the state, sends a signal and only then waits for the end.
 * Waits are bounded by 20 seconds, so a hung child fails its test.
 */
#include "IcmpPermission.h"
#include "RecordedCsv.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

// The real binary where no window can be opened: it says so plainly and exits with status 1,
// instead of the toolkit's abort.
namespace {

struct NoDisplayCase {
    const char* name;
    const char* display; // nullptr: the variable is not set at all
};

// GoogleTest finds this overload by the argument's type and shows the row's name in failures;
// without it the struct would appear as raw bytes.
void PrintTo(const NoDisplayCase& row, std::ostream* out) {
    *out << row.name;
}

class AppStartTest : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(AppStartTest, SaysThereIsNoDisplayInsteadOfAborting) {
    const NoDisplayCase& row = GetParam();
    // A local X server for display 97 listens on this socket file, so its presence defeats the row
    // that counts on nobody answering.
    if (row.display != nullptr && QFile::exists(QStringLiteral("/tmp/.X11-unix/X97"))) {
        GTEST_SKIP() << "an X server runs on :97 here";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the test's own environment; a desktop session or a preset offscreen
    // platform would let it open its window and never reach the error.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // Has to follow the removal above, which would drop the variable again.
    if (row.display != nullptr) {
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(row.display));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VARDELO_BINARY), {"-n", "3", "127.0.0.1"});
    ASSERT_TRUE(program.waitForFinished(20000));

    // An abort ends the child by a signal, which QProcess reports as CrashExit; the exit code has
    // a meaning only after a normal exit.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(errors.contains("no display to open the window on")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("xvfb-run")) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Environments, AppStartTest,
                         ::testing::Values(NoDisplayCase{"NoDisplayVariable", nullptr},
                                           NoDisplayCase{"DisplayWithoutAServer", ":97"}),
                         [](const auto& info) { return std::string(info.param.name); });

QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

// --help, -h and --version answer on standard output and exit 0 before any window is thought of,
// so they work where no display is.
struct InformationCase {
    const char* name;
    QStringList arguments;
    std::vector<const char*> printed; // all of these, in this order
    bool exactly = false;             // and nothing else
};

void PrintTo(const InformationCase& row, std::ostream* out) {
    *out << row.name;
}

class ProgramInformationTest : public ::testing::TestWithParam<InformationCase> {};

TEST_P(ProgramInformationTest, PrintsAndExitsWithoutADisplay) {
    const InformationCase& row = GetParam();
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    program.start(QStringLiteral(VARDELO_BINARY), row.arguments);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardError(), QByteArray());
    const std::string printed = program.readAllStandardOutput().toStdString();
    // The whole output is compared, closing newline included. Only the first text is looked at, so
    // the size check keeps a second one from going unnoticed.
    if (row.exactly) {
        ASSERT_EQ(row.printed.size(), 1u);
        EXPECT_EQ(printed, row.printed.front());
        return;
    }
    // The search for a text starts where the one before it was found, which enforces the order. A
    // missing text leaves the position alone, so the later ones are still checked.
    std::size_t from = 0;
    for (const char* text : row.printed) {
        const std::size_t found = printed.find(text, from);
        EXPECT_NE(found, std::string::npos) << "no '" << text << "' after position " << from << " in:\n"
                                            << printed;
        from = found == std::string::npos ? from : found;
    }
}

const std::vector<const char*> usage{"Usage: vardelo",  "IPv6 address", "-i interval_ms", "-b payload_bytes",
                                     "-n count",        "-u 0|1",       "-o file.csv",    "-a 0|1",
                                     "-e program",      "--help",       "--version",      "standard error",
                                     "Example: vardelo"};

// VersionAfterARun has a host and a count in front of the request, and the program must still
// answer and exit instead of starting the run.
INSTANTIATE_TEST_SUITE_P(
    Requests, ProgramInformationTest,
    ::testing::Values(InformationCase{"Version", {"--version"}, {"Kestrane Vardelo 1.5.0.3\n"}, true},
                      InformationCase{"VersionAfterARun",
                                      {"-n", "3", "127.0.0.1", "--version"},
                                      {"Kestrane Vardelo 1.5.0.3\n"},
                                      true},
                      InformationCase{"Help", {"--help"}, usage}, InformationCase{"ShortHelp", {"-h"}, usage},
                      InformationCase{"SlashHelp", {"/h"}, usage},
                      InformationCase{"FirstRequestWins", {"-h", "--version"}, usage}),
    [](const auto& info) { return std::string(info.param.name); });

// A switch the program cannot use is told on standard error, one line each, and the window still
// opens: the process is running once the lines are there, until it is ended here.
TEST(CommandLineWarnings, ToldOnStandardErrorAndTheWindowStillStarts) {
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    // Here -x swallows host.test as its value, -i500 is read as one long name, and -b stands last
    // with nothing after it.
    program.start(QStringLiteral(VARDELO_BINARY), {"-x", "host.test", "-i500", "-b"});
    ASSERT_TRUE(program.waitForStarted(20000));
    QByteArray errors;
    // Reading empties the process's buffer, so the pieces are gathered in errors. Warnings come in
    // argument order, so once the one for -b is there the earlier two are as well.
    const auto bothTold = [&] {
        errors += program.readAllStandardError();
        return errors.contains("switch -b needs a value");
    };
    const bool told = QTest::qWaitFor(bothTold, 20000);
    // Taken before the signal goes out; afterwards the state would say nothing about whether the
    // window stayed open.
    const bool stillRunning = program.state() == QProcess::Running;
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    errors += program.readAllStandardError();
    // Checked only after the child has ended and its last output is collected, so a failure shows
    // everything it wrote.
    ASSERT_TRUE(told) << errors.toStdString();
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(errors.count("vardelo: unknown switch -x (see --help)\n"), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("vardelo: unknown switch -i500 (see --help)\n"), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("vardelo: switch -b needs a value (see --help)\n"), 1) << errors.toStdString();
}

// The program told to end in the middle of a recorded run (a logout, a service manager, Ctrl+C,
// the terminal gone) ends as closing its window does: a normal exit, and the file holds every
// result counted up to then, in whole rows. What the background writer had written before the
// signal stays as it was, and the end adds what was counted since.
struct TerminationCase {
    const char* name;
    int signalNumber;
};

class RecordingBinaryTermination : public testing::TestWithParam<TerminationCase> {};

TEST_P(RecordingBinaryTermination, EndsLikeClosingTheWindowAndLosesAtMostTheLastSecond) {
    if (!canSendIcmp()) {
        GTEST_SKIP() << "needs root or this group inside net.ipv4.ping_group_range";
    }
    // The process id keeps test processes running side by side from sharing one recording.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vardelo-terminated-" + std::to_string(getpid()) + ".csv");
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    // 100000 requests 20 ms apart last about 2000 seconds, so the run cannot end by itself before
    // the signal.
    program.start(QStringLiteral(VARDELO_BINARY),
                  {"-i", "20", "-n", "100000", "-o", QString::fromStdString(file.string()), "127.0.0.1"});
    ASSERT_TRUE(program.waitForStarted(20000));
    const bool running = QTest::qWaitFor([&] { return RecordedCsv::read(file).rows.size() >= 50; }, 20000);
    // A snapshot of what was on disk before the signal, compared row by row with the final file
    // below.
    const RecordedCsv written = RecordedCsv::read(file);
    ::kill(static_cast<pid_t>(program.processId()), GetParam().signalNumber);
    ASSERT_TRUE(program.waitForFinished(20000));
    const RecordedCsv csv = RecordedCsv::read(file);
    // Removed before the checks on its content, so that a failed one does not leave the file
    // behind.
    std::filesystem::remove(file);
    ASSERT_TRUE(running) << "the recording never reached 50 rows";

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the signal killed the program";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(csv.wellFormed) << "the file does not end on a whole row";
    EXPECT_EQ(csv.header, "seq,sent_utc,run_ms,rtt_ms,result,host,address");
    ASSERT_FALSE(csv.rows.empty());
    // Numbers running 1, 2, 3 without a break rule out a lost, doubled or reordered row where the
    // final write joins the earlier ones.
    for (std::size_t index = 0; index < csv.rows.size(); ++index) {
        EXPECT_EQ(csv.rows[index].seq, static_cast<std::int64_t>(index + 1));
        EXPECT_EQ(csv.rows[index].result, "reply");
    }
    // Has to stop the test on failure, because the loop below indexes the final rows by the
    // snapshot's length.
    ASSERT_GE(csv.rows.size(), written.rows.size()) << "rows written before the signal are gone";
    for (std::size_t index = 0; index < written.rows.size(); ++index) {
        EXPECT_EQ(csv.rows[index].sentUtc, written.rows[index].sentUtc) << "row " << index + 1;
        EXPECT_EQ(csv.rows[index].runMs, written.rows[index].runMs) << "row " << index + 1;
    }
    EXPECT_TRUE(RecordedCsv::utcMilliseconds(csv.rows.back().sentUtc).has_value()) << csv.rows.back().sentUtc;
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordingBinaryTermination,
                         testing::Values(TerminationCase{"Terminate", SIGTERM},
                                         TerminationCase{"Interrupt", SIGINT},
                                         TerminationCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
