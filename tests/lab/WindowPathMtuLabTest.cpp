// The window watching the path MTU across a 1400-byte link between two real Linux routers
// (RouterChain): the MTU shows beside the status line, which keeps saying what it says; the
// menu's item turns the watch off and on again; the link narrowed to 1300 is a row of the event
// list at the next measurement, 30 s on.
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/EventCommands.h"
#include "ui/EventListWindow.h"
#include "ui/ValueLabel.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// The steps build on each other: the event list has to be still empty after the watch is switched
// off and on, because the last part waits for exactly one row.
TEST(WindowPathMtuLab, TheMtuShowsBesideTheStatusLineWhileTheWatchIsOn) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const RouterChain chain(2);
    // Both ends of the link get the same MTU, one in each router's namespace, so neither direction
    // takes larger packets than the other.
    chain.run(1, "ip link set chain1a mtu 1400");
    chain.run(2, "ip link set chain1b mtu 1400");
    CVardeloDlg dialog({"-P", "1", "-n", "100000", QString::fromStdString(chain.host())});
    dialog.resize(900, 560);
    showAndActivate(dialog);
    auto* marker = dialog.findChild<QLabel*>("pathMtuMarker");
    ASSERT_NE(marker, nullptr);
    // The marker is a child of the status label itself, so its parent leads to the label whose
    // text must stay whole beside it.
    auto* status = qobject_cast<ValueLabel*>(marker->parentWidget());
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker->isVisible(); }, 20000))
        << "the path MTU beside the status line within 20 s";
    EXPECT_EQ(marker->text(), "MTU 1400");
    EXPECT_EQ(marker->toolTip(), "Path MTU 1400 bytes");
    const QString pinging = QStringLiteral(" Pinging %1").arg(QString::fromStdString(chain.host()));
    EXPECT_EQ(status->text(), pinging);
    EXPECT_FALSE(status->isElided());
    if (const char* picture = std::getenv("VARDELO_PATH_MTU_PICTURE")) {
        dialog.grab().save(QString::fromLocal8Bit(picture));
    }

    auto* item = dialog.findChild<QAction*>("watchPathMtuAction");
    ASSERT_NE(item, nullptr);
    // The watch is on from the start here, so the first trigger turns it off and the second on.
    ASSERT_TRUE(item->isChecked());
    item->trigger();
    // Checked without waiting: the marker has to be hidden by the time trigger() returns.
    EXPECT_FALSE(marker->isVisible()) << "the watch turned off";
    item->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker->isVisible(); }, 20000))
        << "the MTU measured again within 20 s";
    EXPECT_EQ(marker->text(), "MTU 1400");
    EXPECT_EQ(dialog.pingRun().statistics().timeoutCount, 0);
    EXPECT_TRUE(dialog.pingRun().events().events().empty()) << "the same MTU again is no change";

    chain.run(1, "ip link set chain1a mtu 1300");
    chain.run(2, "ip link set chain1b mtu 1300");
    dialog.eventCommands().events->trigger();
    EventListWindow* window = dialog.eventCommands().listWindow();
    ASSERT_NE(window, nullptr);
    auto* list = controlOf<QTreeWidget>(*window, "eventList");
    // The next measurement can be 30 s away, which leaves 15 s for it to finish and reach the
    // list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 45000))
        << "the change in the event list within 45 s";
    EXPECT_EQ(list->topLevelItem(0)->text(4), "mtu");
    // Router 1 is the one to report: a 1400-byte packet from this side reaches it whole and no
    // longer fits its 1300-byte chain1a.
    EXPECT_EQ(list->topLevelItem(0)->text(5).toStdString(),
              "path MTU 1400 -> 1300, reported by " + chain.router(1));
    // No wait here either: once the event has its row, the marker must already show the new value.
    EXPECT_EQ(marker->text(), "MTU 1300");
    if (const char* picture = std::getenv("VARDELO_PATH_MTU_EVENT_PICTURE")) {
        window->grab().save(QString::fromLocal8Bit(picture));
    }
    closeOpenPopupAndModal();
}

} // namespace
