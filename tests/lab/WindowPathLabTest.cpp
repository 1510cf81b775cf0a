// The window running a path through real Linux routers (RouterChain), router 2 dropping half of
// what it forwards to the host: the hops are rows of the target table, named by their distance
// with the router that answered, and the rows say where the path's loss begins.
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"
#include "tests/ui/DialogTestSupport.h"

#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// The table's columns as it lays them out.
constexpr int HostColumn = 1;
constexpr int AddressColumn = 2;
constexpr int StatusColumn = 3;

QString cell(QTableWidget& table, const QString& name, int column) {
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.item(row, HostColumn) != nullptr && table.item(row, HostColumn)->text() == name) {
            return table.item(row, column)->text();
        }
    }
    return QStringLiteral("(no row %1)").arg(name);
}

TEST(WindowPathLab, HopsAreRowsAndTheRowsSayWhereTheLossBegins) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const RouterChain chain(3);
    const std::string toHost = "ip daddr " + chain.host();
    chain.run(
        2, "nft add table ip lab && nft add chain ip lab forward '{ type filter hook forward priority 0; }'"
           " && nft add rule ip lab forward " +
               toHost + " ip ttl lt 20 numgen inc mod 4 lt 2 drop && nft add rule ip lab forward " + toHost +
               " ip ttl gt 20 numgen inc mod 4 lt 2 drop");
    CVardeloDlg dialog({"-t", "1", "-n", "100000", QString::fromStdString(chain.host())});
    dialog.resize(900, 560);
    showAndActivate(dialog);
    auto* table = dialog.findChild<QTableWidget*>("targetTable");
    ASSERT_NE(table, nullptr);
    const QString host = QString::fromStdString(chain.host());
    const QString where = QStringLiteral("loss from hop 3, %1").arg(QString::fromStdString(chain.router(3)));
    // About 20 rounds of the hops, a second each, tell the loss from chance.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return table->isVisible() && cell(*table, host, StatusColumn) == where; }, 60000))
        << "the host's row to say \"" << where.toStdString() << "\" within 60 s; it says \""
        << cell(*table, host, StatusColumn).toStdString() << "\"";
    EXPECT_EQ(table->rowCount(), 5) << "the host, three routers and the host's TTL";
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->height() > table->rowCount() * 10; }, 5000))
        << "the table laid out with its rows; it is " << table->height() << " px high";
    for (int hop = 1; hop <= 3; ++hop) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        const QString name = QStringLiteral("hop %1").arg(hop);
        EXPECT_EQ(cell(*table, name, AddressColumn).toStdString(), chain.router(hop));
        EXPECT_EQ(cell(*table, name, StatusColumn).toStdString(),
                  hop == 3 ? "loss from here to the host" : "Pinging " + chain.host());
    }
    if (const char* picture = std::getenv("VARDELO_PATH_PICTURE")) {
        QTest::qWait(2000);
        dialog.grab().save(QString::fromLocal8Bit(picture));
    }
}

} // namespace
