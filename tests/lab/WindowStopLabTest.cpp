#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/SilentNameserver.h"
#include "tests/ui/DialogTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>

// Stop and closing never wait on the network: not for two hundred requests in flight to a host
// that never answers, not for a resolver asking a nameserver that never answers. Either wait
// would hold the window for seconds (the newest request's time-out, the resolver's 30 s); the
// bound only has to tell that apart from no wait at all on a busy machine, so it is half the
// shorter of the two.

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The window's time-out for a request is 2 s.
constexpr auto WindowThreadBound = 1000ms;
constexpr int RunLimitMs = 20000;

enum class Ending { StopButton, CloseWindow };

void PrintTo(Ending ending, std::ostream* out) {
    *out << (ending == Ending::StopButton ? "StopButton" : "CloseWindow");
}

bool resolverAsksTheLabNameserver() {
    std::ifstream config("/etc/resolv.conf");
    const std::string content((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    return content == SilentNameserver::resolverConfig();
}

class WindowStopLabTest : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        lab = std::make_unique<LabHost>(ReplyPlan({ReplyKind::Drop}));
    }

    void startFromTheWindow(CVardeloDlg& dialog, const char* host) {
        controlOf<QLineEdit>(dialog, "hostEdit")->setText(QString::fromLatin1(host));
        QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
        ASSERT_TRUE(dialog.runExists());
    }

    // How long the window thread spent ending the run.
    static Clock::duration end(CVardeloDlg& dialog, Ending ending) {
        QPushButton* stop = controlOf<QPushButton>(dialog, "stopButton");
        const auto before = Clock::now();
        if (ending == Ending::StopButton) {
            QTest::mouseClick(stop, Qt::LeftButton);
        } else {
            dialog.close();
        }
        const auto spent = Clock::now() - before;
        RecordProperty(
            "windowThreadMicroseconds",
            static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(spent).count()));
        return spent;
    }

    static void expectEnded(CVardeloDlg& dialog, Ending ending) {
        EXPECT_FALSE(dialog.runExists());
        EXPECT_EQ(labelText(dialog, "statusLabel"), " Stopped");
        EXPECT_FALSE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());
        if (ending == Ending::CloseWindow) {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), CVardeloDlg::CloseResult);
        }
    }

    // A new run right after the old one: its requests are answered at once, and nothing of the
    // old run (whose requests all time out from now on) may show up in its counts.
    void expectANewRunCountsOnlyItsOwnResults(CVardeloDlg& dialog) {
        lab->responder().setPlan(ReplyPlan({ReplyKind::Echo, 0ms}));
        startFromTheWindow(dialog, LabAddresses::Host);
        // Long enough for the old run's time-outs, had any survived, to come through.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= 150; }, RunLimitMs));
        QTest::mouseClick(controlOf<QPushButton>(dialog, "stopButton"), Qt::LeftButton);
        EXPECT_EQ(dialog.statistics().timeoutCount, 0);
        EXPECT_EQ(dialog.sampleSeries().sampleCount, dialog.statistics().sentCount);
        ASSERT_GT(dialog.sampleSeries().sampleCount, 0);
        EXPECT_LE(dialog.sampleSeries().sampleTimes[0], 0.1) << "the new run's clock starts at its own start";
    }

    std::unique_ptr<LabHost> lab;
};

TEST_P(WindowStopLabTest, EndsAtOnceWithTwoHundredRequestsInFlight) {
    CVardeloDlg dialog({"-i", "10"});
    showAndActivate(dialog);
    startFromTheWindow(dialog, LabAddresses::Host);
    ASSERT_TRUE(lab->responder().waitForRequests(200, std::chrono::milliseconds(RunLimitMs)));

    const auto spent = end(dialog, GetParam());
    EXPECT_LT(spent, WindowThreadBound);
    expectEnded(dialog, GetParam());
    if (GetParam() == Ending::StopButton) {
        expectANewRunCountsOnlyItsOwnResults(dialog);
    }
}

TEST_P(WindowStopLabTest, EndsAtOnceWhileTheNameserverKeepsTheResolverWaiting) {
    if (!resolverAsksTheLabNameserver()) {
        GTEST_SKIP() << "no private resolv.conf naming the lab nameserver";
    }
    SilentNameserver nameserver;
    CVardeloDlg dialog({"-i", "10"});
    showAndActivate(dialog);
    startFromTheWindow(dialog, LabAddresses::NameOnlyDnsKnows);
    ASSERT_TRUE(nameserver.waitForQuery(std::chrono::milliseconds(RunLimitMs)));
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Resolving IP address ...");

    const auto spent = end(dialog, GetParam());
    EXPECT_LT(spent, WindowThreadBound);
    expectEnded(dialog, GetParam());
    if (GetParam() == Ending::StopButton) {
        // The abandoned resolution is still waiting on the nameserver meanwhile.
        expectANewRunCountsOnlyItsOwnResults(dialog);
        EXPECT_EQ(labelText(dialog, "statusLabel"), " Stopped");
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, WindowStopLabTest,
                         ::testing::Values(Ending::StopButton, Ending::CloseWindow), [](const auto& info) {
                             return std::string(info.param == Ending::StopButton ? "StopButton"
                                                                                 : "CloseWindow");
                         });

} // namespace
