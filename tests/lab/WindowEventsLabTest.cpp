#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/EventCommands.h"
#include "ui/EventListWindow.h"

#include <QDateTime>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// The whole program in-process against the lab host, over IPv4 and IPv6 and both socket paths:
// a host that falls silent for 3 s in the middle of a run makes exactly one outage in the event
// list, with its start, duration and losses as the run counted them; errors from a router and a
// kernel route that is unreachable make outages that name their cause.

namespace {

using namespace std::chrono_literals;
using LabNetwork::SocketPath;

constexpr int RunLimitMs = 30000;
constexpr std::int64_t Interval = 100;

struct EventsCase {
    const char* name;
    SocketPath path;
    const char* host;
    // The source of the lab's ICMP errors, as the cause names it.
    const char* router;
    const char* unreachableHost;
};

void PrintTo(const EventsCase& row, std::ostream* out) {
    *out << row.name;
}

class WindowEventsLabTest : public ::testing::TestWithParam<EventsCase> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(GetParam().path);
        lab = std::make_unique<LabHost>();
    }

    // Runs count requests from the command line and waits for the run to end by itself.
    void run(CVardeloDlg& dialog) {
        showAndActivate(dialog);
        ASSERT_TRUE(dialog.runExists());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.runExists(); }, RunLimitMs));
        dialog.eventCommands().events->trigger();
        list = controlOf<QTreeWidget>(*dialog.eventCommands().listWindow(), "eventList");
        ASSERT_NE(list, nullptr);
    }

    static std::int64_t sendTimeOf(const CVardeloDlg& dialog, int request) {
        return std::llround(dialog.sampleSeries().sampleTimes[request - 1] * 1000);
    }

    std::unique_ptr<LabHost> lab;
    QTreeWidget* list = nullptr;
};

TEST_P(WindowEventsLabTest, HostSilentForThreeSecondsIsOneOutage) {
    // Requests 11 to 40 go unanswered: 3 s at 100 ms.
    ReplyPlan plan;
    for (std::uint32_t sequence = 11; sequence <= 40; ++sequence) {
        plan.at(sequence, {ReplyKind::Drop});
    }
    lab->responder().setPlan(plan);
    CVardeloDlg dialog({"-i", "100", "-n", "50", GetParam().host});
    run(dialog);
    ASSERT_EQ(dialog.sampleSeries().sampleCount, 50);

    const auto& events = dialog.pingRun().events().events();
    ASSERT_EQ(events.size(), 1u);
    const RunEvent& outage = events.front();
    EXPECT_EQ(outage.kind, RunEvent::Kind::Outage);
    EXPECT_EQ(outage.cause, FailureCause::None);
    EXPECT_EQ(outage.startTime, sendTimeOf(dialog, 11));
    ASSERT_TRUE(outage.endTime.has_value());
    EXPECT_EQ(*outage.endTime, sendTimeOf(dialog, 41));
    // Its length is that of the 30 lost requests' grid slots. A send is never early and keeps its
    // slot while the worker is less than an interval late (later, the grid starts again from
    // then, only later still): so at least 3 s less one interval, and no upper bound on a machine
    // that held the worker up.
    EXPECT_EQ(outage.duration(), sendTimeOf(dialog, 41) - sendTimeOf(dialog, 11));
    EXPECT_GT(outage.duration(), 30 * Interval - Interval) << outage.duration();
    EXPECT_EQ(outage.lost, 30);
    EXPECT_FALSE(outage.endedByStop);

    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, StateLimitMs));
    const QTreeWidgetItem* row = list->topLevelItem(0);
    const auto zero = dialog.pingRun().runTimeZeroUtc();
    ASSERT_TRUE(zero.has_value());
    const qint64 startMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(zero->time_since_epoch()).count() +
        outage.startTime;
    EXPECT_EQ(
        row->text(0).toStdString(),
        QDateTime::fromMSecsSinceEpoch(startMs).toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString());
    EXPECT_EQ(row->text(3).toStdString(), "30");
    EXPECT_EQ(row->text(4).toStdString(), "outage");
    EXPECT_EQ(row->text(5).toStdString(), "timed out");
}

TEST_P(WindowEventsLabTest, RouterErrorsNameTheCauseAndTheRouter) {
    ReplyPlan plan;
    for (std::uint32_t sequence = 6; sequence <= 20; ++sequence) {
        plan.at(sequence, {ReplyKind::Unreachable});
    }
    lab->responder().setPlan(plan);
    CVardeloDlg dialog({"-i", "100", "-n", "25", GetParam().host});
    run(dialog);
    const auto& events = dialog.pingRun().events().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().lost, 15);
    EXPECT_EQ(events.front().startTime, sendTimeOf(dialog, 6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, StateLimitMs));
    EXPECT_EQ(list->topLevelItem(0)->text(5).toStdString(),
              std::string("host unreachable from ") + GetParam().router);
    EXPECT_EQ(dialog.pingRun().bandText(sendTimeOf(dialog, 10)),
              std::string("host unreachable from ") + GetParam().router);
}

// While the router's errors come, the status line says what they say, as ping prints it; the
// replies after them bring the usual text back, and the counters count every request as before.
TEST_P(WindowEventsLabTest, StatusLineSaysWhatTheErrorsSayWhileTheyLast) {
    ReplyPlan plan;
    for (std::uint32_t sequence = 6; sequence <= 20; ++sequence) {
        plan.at(sequence, {ReplyKind::Unreachable});
    }
    lab->responder().setPlan(plan);
    CVardeloDlg dialog({"-i", "100", "-n", "300", GetParam().host});
    showAndActivate(dialog);
    const std::string pinging = std::string(" Pinging ") + GetParam().host;
    const std::string unreachable = pinging + ": host unreachable from " + GetParam().router;
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "statusLabel").toStdString() == unreachable; },
                                RunLimitMs))
        << labelText(dialog, "statusLabel").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= 21; }, RunLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "statusLabel").toStdString() == pinging; },
                                RunLimitMs))
        << labelText(dialog, "statusLabel").toStdString();
    EXPECT_GE(dialog.statistics().timeoutCount, 15);
    dialog.OnStop();
}

// Every send to a host behind an unreachable route fails at once: the outage starts with the run
// and is still going when it stops.
TEST_P(WindowEventsLabTest, UnreachableRouteNamesTheCause) {
    CVardeloDlg dialog({"-i", "100", "-n", "15", GetParam().unreachableHost});
    run(dialog);
    const auto& events = dialog.pingRun().events().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().startTime, sendTimeOf(dialog, 1));
    EXPECT_TRUE(events.front().endedByStop);
    EXPECT_EQ(events.front().lost, 15);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, StateLimitMs));
    // The kernel refuses the send with EHOSTUNREACH, over IPv6 as over IPv4; nobody else reported it.
    EXPECT_EQ(list->topLevelItem(0)->text(5).toStdString(), "host unreachable");
    EXPECT_TRUE(list->topLevelItem(0)->text(2).endsWith(", run stopped"))
        << list->topLevelItem(0)->text(2).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowEventsLabTest,
                         ::testing::Values(EventsCase{"Datagram", SocketPath::Datagram, LabAddresses::Host,
                                                      LabAddresses::Router, LabAddresses::UnreachableHost},
                                           EventsCase{"Raw", SocketPath::Raw, LabAddresses::Host,
                                                      LabAddresses::Router, LabAddresses::UnreachableHost},
                                           EventsCase{"Datagram_V6", SocketPath::Datagram,
                                                      LabAddresses::Host6, LabAddresses::Router6,
                                                      LabAddresses::UnreachableHost6},
                                           EventsCase{"Raw_V6", SocketPath::Raw, LabAddresses::Host6,
                                                      LabAddresses::Router6, LabAddresses::UnreachableHost6}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
