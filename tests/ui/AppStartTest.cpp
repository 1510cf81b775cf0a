#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

// The real binary where no window can be opened: it says so plainly and exits with status 1,
// instead of the toolkit's abort.
namespace {

struct NoDisplayCase {
    const char* name;
    const char* display; // nullptr: the variable is not set at all
};

void PrintTo(const NoDisplayCase& row, std::ostream* out) {
    *out << row.name;
}

class AppStartTest : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(AppStartTest, SaysThereIsNoDisplayInsteadOfAborting) {
    const NoDisplayCase& row = GetParam();
    if (row.display != nullptr && QFile::exists(QStringLiteral("/tmp/.X11-unix/X97"))) {
        GTEST_SKIP() << "an X server runs on :97 here";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (row.display != nullptr) {
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(row.display));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VARDELO_BINARY), {"-n", "3", "127.0.0.1"});
    ASSERT_TRUE(program.waitForFinished(20000));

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

} // namespace
