#include "ui/EventNotifier.h"

#include "DialogTestSupport.h"
#include "ui/EventCommands.h"
#include "ui/EventListWindow.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTreeWidget>
#include <filesystem>
#include <unistd.h>

// Notifications on a private session bus (ctest runs this under dbus-run-session) against a
// notification service of the test's own, tests/ui/notification-service.py, which writes down
// what it is sent.

namespace {

namespace fs = std::filesystem;

struct Notification {
    QString app;
    QString summary;
    QString body;
    int replaces = 0;
    int urgency = -1;
};

class EventNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
            !QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus: run under dbus-run-session";
        }
        // The process id keeps parallel test processes apart. A file left over under the same name
        // would count as this test's notifications, so it goes before the service starts.
        output = fs::temp_directory_path() / ("vardelo-notifications-" + std::to_string(getpid()));
        fs::remove(output);
        startService();
    }
    void TearDown() override {
        stopService();
        fs::remove(output);
        closeOpenPopupAndModal();
    }

    void startService() {
        service.start(QStringLiteral(VARDELO_SYSTEM_PYTHON), {QStringLiteral(VARDELO_NOTIFICATION_SERVICE),
                                                              QString::fromStdString(output.string())});
        ASSERT_TRUE(service.waitForStarted(StateLimitMs));
        // A started process may not have claimed its name on the bus yet, and a notification sent
        // before that could miss it.
        ASSERT_TRUE(QTest::qWaitFor([] { return serviceRegistered(); }, StateLimitMs))
            << service.readAllStandardError().toStdString();
    }
    // Can run twice in one test, from the body and again from TearDown(): the second call finds no
    // process and just confirms that the name is gone. The bus drops the name only once the
    // process's connection has ended, hence the wait after the kill.
    void stopService() {
        if (service.state() != QProcess::NotRunning) {
            service.kill();
            service.waitForFinished(StateLimitMs);
        }
        ASSERT_TRUE(QTest::qWaitFor([] { return !serviceRegistered(); }, StateLimitMs));
    }
    static bool serviceRegistered() {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QString::fromLatin1(EventNotifier::Service));
    }

    std::vector<Notification> received() const {
        std::vector<Notification> notifications;
        QFile file(QString::fromStdString(output.string()));
        if (!file.open(QIODevice::ReadOnly)) {
            return notifications;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            notifications.push_back({object["app"].toString(), object["summary"].toString(),
                                     object["body"].toString(), object["replaces"].toInt(),
                                     object["urgency"].toInt()});
        }
        return notifications;
    }
    bool receivedCount(std::size_t count) const {
        return QTest::qWaitFor([&] { return received().size() >= count; }, StateLimitMs) &&
               received().size() == count;
    }

    fs::path output;
    QProcess service;
};

EventReport outageReport(EventDetector::Change::Kind change, const std::string& host = "gw.example") {
    EventReport report;
    report.change = change;
    report.host = host;
    report.address = IpAddress::fromV4({198, 51, 100, 7});
    report.event.cause = FailureCause::HostUnreachable;
    report.event.reporterAddress = IpAddress::fromV4({192, 0, 2, 1});
    report.event.startTime = 1000;
    report.event.lastTime = 13000;
    report.event.lost = 13;
    if (change == EventDetector::Change::Kind::Ended) {
        report.event.endTime = 13400;
    }
    return report;
}

TEST_F(EventNotifierTest, StartAndEndReachTheServiceWithTheirTexts) {
    EventNotifier notifier(std::chrono::milliseconds(0));
    EXPECT_TRUE(notifier.notify(outageReport(EventDetector::Change::Kind::Started)));
    EXPECT_TRUE(notifier.notify(outageReport(EventDetector::Change::Kind::Ended)));
    ASSERT_TRUE(receivedCount(2));
    const auto notifications = received();
    EXPECT_EQ(notifications[0].app, "Kestrane Vardelo");
    EXPECT_EQ(notifications[0].summary, "gw.example is down: host unreachable from 192.0.2.1");
    EXPECT_TRUE(notifications[0].body.startsWith("outage of 198.51.100.7"))
        << notifications[0].body.toStdString();
    EXPECT_EQ(notifications[1].summary, "gw.example is back after 12.4 s, 13 requests lost");
}

EventReport slowReport(EventDetector::Change::Kind change) {
    EventReport report = outageReport(change);
    report.event.kind = RunEvent::Kind::Slow;
    report.event.cause = FailureCause::None;
    report.event.lost = 0;
    return report;
}

// A flapping host: each target's notification replaces its last one, an outage that starts is
// critical, and within the period only the first goes out; the rest follow as one summary when it
// ends. Another target is paced on its own.
TEST_F(EventNotifierTest, OneNotificationPerTargetAndPeriodThenASummary) {
    using Change = EventDetector::Change::Kind;
    constexpr auto Period = std::chrono::milliseconds(800);
    EventNotifier notifier(Period);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    ASSERT_TRUE(notifier.notify(outageReport(Change::Started)));
    ASSERT_TRUE(notifier.notify(outageReport(Change::Started, "other.example")));
    ASSERT_TRUE(receivedCount(2));
    for (const Change change : {Change::Started, Change::Ended, Change::Started}) {
        ASSERT_TRUE(notifier.notify(slowReport(change)));
    }
    ASSERT_TRUE(notifier.notify(outageReport(Change::Ended)));
    ASSERT_TRUE(receivedCount(3)) << "the held four go out as one";
    // The summary went out before it was seen here, so its period is over once this one is.
    QElapsedTimer sinceSummary;
    sinceSummary.start();
    EXPECT_GE(sinceFirst.elapsed(), Period.count()) << "sent before the period was over";
    auto notifications = received();
    EXPECT_EQ(notifications[0].summary, "gw.example is down: host unreachable from 192.0.2.1");
    EXPECT_EQ(notifications[0].urgency, 2);
    EXPECT_EQ(notifications[0].replaces, 0);
    EXPECT_EQ(notifications[1].summary, "other.example is down: host unreachable from 192.0.2.1");
    EXPECT_EQ(notifications[1].replaces, 0);
    EXPECT_TRUE(notifications[2].summary.startsWith("gw.example: 4 changes since "))
        << notifications[2].summary.toStdString();
    const QStringList lines = notifications[2].body.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << notifications[2].body.toStdString();
    EXPECT_EQ(lines.back(), "gw.example is back after 12.4 s, 13 requests lost");
    // It stands in for the outage's start, the first notification, and is as urgent as the newest.
    EXPECT_EQ(notifications[2].replaces, 1);
    EXPECT_EQ(notifications[2].urgency, 1);

    // A period after the summary the next one goes out at once, in the summary's place. The
    // notifier paces on the steady clock, so the period has to pass for real. A new target's
    // first notification, which goes out at once, follows it: one held would come after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinceSummary.elapsed() >= Period.count(); },
                                static_cast<int>(Period.count()) + StateLimitMs))
        << "the period after the summary";
    ASSERT_TRUE(notifier.notify(outageReport(Change::Started)));
    ASSERT_TRUE(notifier.notify(outageReport(Change::Started, "third.example")));
    ASSERT_TRUE(receivedCount(5));
    notifications = received();
    EXPECT_EQ(notifications[3].summary, "gw.example is down: host unreachable from 192.0.2.1");
    EXPECT_EQ(notifications[3].replaces, 3);
    EXPECT_EQ(notifications[3].urgency, 2);
    EXPECT_EQ(notifications[4].summary, "third.example is down: host unreachable from 192.0.2.1");
}

// The window tells the desktop only while Notify on Events is checked (here from -a 1, then the
// menu); without a service nothing breaks and the list still fills. (Unpaced, so that each
// outage's start and end are told as they come.)
TEST_F(EventNotifierTest, WindowNotifiesWhileCheckedAndGoesOnWithoutAService) {
    CVardeloDlg dialog({"-a", "1"});
    showAndActivate(dialog);
    dialog.eventCommands().notifier().setPeriod(std::chrono::milliseconds(0));
    QAction* notify = dialog.eventCommands().notify;
    ASSERT_TRUE(notify->isChecked());
    std::int64_t sendTime = 0;
    const auto outage = [&](FailureCause cause) {
        for (int index = 0; index < 4; ++index, sendTime += 500) {
            dialog.pingRun().OnPingResult(index == 0 ? PingResult{sendTime, 9, 9000}
                                                     : PingResult{sendTime, ResultCode::Failed, -1, cause});
        }
        dialog.pingRun().OnPingResult({sendTime, 9, 9000});
        sendTime += 500;
        // Counted, and so told or not, before the switch changes again.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return dialog.statistics().sentCount == sendTime / 500; }, StateLimitMs));
    };
    outage(FailureCause::NetworkUnreachable);
    ASSERT_TRUE(receivedCount(2));
    EXPECT_TRUE(received()[0].summary.endsWith(" is down: network unreachable"))
        << received()[0].summary.toStdString();
    EXPECT_TRUE(received()[1].summary.endsWith(" is back after 1.5 s, 3 requests lost"))
        << received()[1].summary.toStdString();

    notify->trigger();
    EXPECT_FALSE(notify->isChecked());
    outage(FailureCause::Prohibited);
    notify->trigger();
    outage(FailureCause::TtlExceeded);
    ASSERT_TRUE(receivedCount(4)) << "only the third outage is told";
    EXPECT_TRUE(received()[2].summary.endsWith(" is down: TTL exceeded"));

    stopService();
    outage(FailureCause::PacketTooBig);
    dialog.eventCommands().events->trigger();
    auto* list = controlOf<QTreeWidget>(*dialog.eventCommands().listWindow(), "eventList");
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 4; }, StateLimitMs));
    EXPECT_EQ(list->topLevelItem(0)->text(5), "packet too big");
    EXPECT_EQ(received().size(), 4u);
}

} // namespace
