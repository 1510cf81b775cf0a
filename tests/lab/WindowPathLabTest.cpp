// The window running a path through real Linux routers (RouterChain), router 2 dropping half of
// what it forwards to the host: the hops are rows of the target table, named by their distance
// with the router that answered, and the rows say where the path's loss begins. The run's
// recording, reopened, gives the same table.
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/RecordingOpener.h"

#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The table's columns as it lays them out.
constexpr int HostColumn = 1;
constexpr int AddressColumn = 2;
constexpr int StatusColumn = 3;
constexpr int SentColumn = 4;
constexpr int ColumnCount = 10;

QString cell(QTableWidget& table, const QString& name, int column) {
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.item(row, HostColumn) != nullptr && table.item(row, HostColumn)->text() == name) {
            return table.item(row, column)->text();
        }
    }
    return QStringLiteral("(no row %1)").arg(name);
}

// Every row by its name, each with its texts from the address on; the status only where it is
// the path's note on whose loss it is, since a run's status is not a recording's.
std::map<QString, QStringList> rowsOf(QTableWidget& table) {
    std::map<QString, QStringList> rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList texts;
        for (int column = AddressColumn; column < ColumnCount; ++column) {
            QString text = table.item(row, column)->text();
            if (column == StatusColumn && !text.startsWith(QStringLiteral("loss ")) &&
                text != QStringLiteral("no answer") && !text.startsWith(QStringLiteral("answers limited"))) {
                text.clear();
            }
            texts << text;
        }
        rows[table.item(row, HostColumn)->text()] = texts;
    }
    return rows;
}

std::int64_t sentInTable(QTableWidget& table) {
    std::int64_t sent = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        sent += table.item(row, SentColumn)->text().toLongLong();
    }
    return sent;
}

// The recording's rows of the host and of its hops up to hops: the targets beyond the host go
// from the table once it answers, their rows stay in the file.
std::int64_t rowsInFile(const std::filesystem::path& file, int hops) {
    std::ifstream in(file);
    const auto fields = [](const std::string& line) {
        std::vector<std::string> split;
        std::size_t from = 0;
        for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1) {
            split.push_back(line.substr(from, comma - from));
        }
        split.push_back(line.substr(from, line.find('\r', from) - from));
        return split;
    };
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = fields(line);
    const auto hopColumn =
        static_cast<std::size_t>(std::find(header.begin(), header.end(), "hop") - header.begin());
    std::int64_t rows = 0;
    while (std::getline(in, line)) {
        const std::vector<std::string> row = fields(line);
        const std::string hop = hopColumn < row.size() ? row[hopColumn] : std::string();
        rows += hop.empty() || std::stoi(hop) <= hops ? 1 : 0;
    }
    return rows;
}

TEST(WindowPathLab, HopsAreRowsThatSayWhereTheLossBeginsAndReopenFromTheRecording) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const RouterChain chain(3);
    const std::string toHost = "ip daddr " + chain.host();
    // Every echo request with an odd sequence: half of the host's and of each hop's own (as
    // PathLabTest explains).
    chain.run(
        2, "nft add table ip lab && nft add chain ip lab forward '{ type filter hook forward priority 0; }'"
           " && nft add rule ip lab forward " +
               toHost + " icmp type echo-request icmp sequence '&' 1 == 1 drop");
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() / ("vardelo-path-" + std::to_string(getpid()) + ".csv");
    struct Removed {
        std::filesystem::path file;
        ~Removed() { std::filesystem::remove(file); }
    } removed{recording};
    CVardeloDlg dialog({"-t", "1", "-n", "100000", "-o", QString::fromStdString(recording.string()),
                        QString::fromStdString(chain.host())});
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

    QTest::mouseClick(controlOf<QPushButton>(dialog, "stopButton"), Qt::LeftButton);
    // Every result the run counted is in the file once it ends, and in the table a refresh later.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !dialog.runExists() && sentInTable(*table) == rowsInFile(recording, 4); }, StateLimitMs))
        << "the table's " << sentInTable(*table) << " requests sent to match the recording's "
        << rowsInFile(recording, 4) << " rows";
    const std::map<QString, QStringList> live = rowsOf(*table);
    EXPECT_EQ(live.at(host).at(StatusColumn - AddressColumn), where);

    CVardeloDlg review({"-r", QString::fromStdString(recording.string())});
    review.resize(900, 560);
    showAndActivate(review);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !review.recordingOpener().busy(); }, StateLimitMs));
    auto* reviewed = review.findChild<QTableWidget*>("targetTable");
    ASSERT_NE(reviewed, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reviewed->isVisible(); }, StateLimitMs))
        << "the table of the path";
    const std::map<QString, QStringList> again = rowsOf(*reviewed);
    for (const auto& [name, texts] : live) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(again.contains(name)) << "no row in review";
        EXPECT_EQ(again.at(name).join(" | ").toStdString(), texts.join(" | ").toStdString());
    }
    EXPECT_EQ(again.size(), live.size());
}

// The routers have names in a private /etc/hosts, which the resolver reads before any DNS: each
// hop's row comes to show its router's name beside its distance while the hops are probed on.
TEST(WindowPathLab, HopsAreNamedInTheBackground) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const RouterChain chain(3);
    std::string hosts = "127.0.0.1 localhost\n";
    for (int hop = 1; hop <= 3; ++hop) {
        hosts += chain.router(hop) + " vardelo-router-" + std::to_string(hop) + ".lab\n";
    }
    const std::string overlaid = LabNetwork::overlayHostsFile(hosts);
    ASSERT_EQ(overlaid, "") << "a private /etc/hosts naming the routers";
    CVardeloDlg dialog({"-t", "1", "-n", "100000", QString::fromStdString(chain.host())});
    dialog.resize(900, 560);
    showAndActivate(dialog);
    auto* table = dialog.findChild<QTableWidget*>("targetTable");
    ASSERT_NE(table, nullptr);
    const auto rowOf = [&](int hop) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, HostColumn) != nullptr &&
                table->item(row, HostColumn)->text().startsWith(QStringLiteral("hop %1").arg(hop))) {
                return row;
            }
        }
        return -1;
    };
    const auto named = [&] {
        for (int hop = 1; hop <= 3; ++hop) {
            const int row = rowOf(hop);
            if (row < 0 || table->item(row, HostColumn)->text() !=
                               QStringLiteral("hop %1: vardelo-router-%1.lab").arg(hop)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(named, 20000))
        << "each router's row named within 20 s; hop 1 reads \""
        << (rowOf(1) >= 0 ? table->item(rowOf(1), HostColumn)->text() : QStringLiteral("(no row)"))
               .toStdString()
        << "\"";
    for (int hop = 1; hop <= 3; ++hop) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        EXPECT_EQ(table->item(rowOf(hop), AddressColumn)->text().toStdString(), chain.router(hop))
            << "the address keeps its own column";
    }
    // The host's TTL is answered by the host, which has no name here, and by no router.
    const int hostTtl = rowOf(4);
    ASSERT_GE(hostTtl, 0);
    EXPECT_EQ(table->item(hostTtl, HostColumn)->text(), QStringLiteral("hop 4"));
    const std::int64_t sentBefore = dialog.pingRun().target(1).statistics().sentCount;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return dialog.pingRun().target(1).statistics().sentCount > sentBefore; }, 5000))
        << "hop 1 probed on after its name came";
}

// Router 1 sends every other probe bound to expire at router 2 over a second link, and router 2
// answers from the address of the link a probe came in by: the path splits at hop 2, whose row
// lists both routers' addresses, the one that answered last first, while hops 1 and 3 keep one.
// (An IPv6 router answers from the address towards the sender, whichever link the probe took.)
TEST(WindowPathLab, AHopWhereThePathSplitsListsEveryRouterTheNewestFirst) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const RouterChain chain(3);
    const std::string split = "198.18.50.2";
    chain.run(
        1, "ip link add split1a type veth peer name split1b netns " + chain.namespacePath(2) +
               " && ip link set split1a up && ip addr add 198.18.50.1/24 dev split1a"
               " && ip route add 198.18.0.0/16 via " +
               split +
               " table 100 && ip rule add fwmark 1 lookup 100"
               " && nft add table ip lab && nft add chain ip lab prerouting"
               " '{ type filter hook prerouting priority -150; }'"
               " && nft add rule ip lab prerouting iifname chain0b ip ttl 2 meta mark set numgen inc mod 2");
    chain.run(2, "ip link set split1b up && ip addr add " + split +
                     "/24 dev split1b && sysctl -qw net.ipv4.conf.all.rp_filter=0"
                     " net.ipv4.conf.split1b.rp_filter=0 net.ipv4.icmp_errors_use_inbound_ifaddr=1");
    CVardeloDlg dialog({"-t", "1", "-n", "100000", QString::fromStdString(chain.host())});
    dialog.resize(900, 560);
    showAndActivate(dialog);
    auto* table = dialog.findChild<QTableWidget*>("targetTable");
    ASSERT_NE(table, nullptr);
    const PingRun& run = dialog.pingRun();
    const auto listed = [&](int hop) {
        std::string text;
        for (const IpAddress& address : run.path()->discovery().hop(hop).addresses) {
            text += (text.empty() ? "" : ", ") + address.toString();
        }
        return text;
    };
    const auto bothShown = [&] {
        return run.path() && run.path()->discovery().hop(2).addresses.size() == 2 &&
               cell(*table, QStringLiteral("hop 2"), AddressColumn).toStdString() == listed(2);
    };
    ASSERT_TRUE(QTest::qWaitFor(bothShown, 20000))
        << "both of hop 2's routers listed within 20 s; the row says \""
        << cell(*table, QStringLiteral("hop 2"), AddressColumn).toStdString() << "\"";
    const std::vector<IpAddress>& addresses = run.path()->discovery().hop(2).addresses;
    EXPECT_NE(std::find_if(addresses.begin(), addresses.end(),
                           [&](const IpAddress& address) { return address.toString() == split; }),
              addresses.end());
    EXPECT_NE(std::find_if(addresses.begin(), addresses.end(),
                           [&](const IpAddress& address) { return address.toString() == chain.router(2); }),
              addresses.end());
    EXPECT_EQ(addresses.front().toString(), run.target(2).addressText()) << "the newest first";
    for (const int hop : {1, 3}) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        EXPECT_EQ(cell(*table, QStringLiteral("hop %1").arg(hop), AddressColumn).toStdString(),
                  chain.router(hop));
    }
    // Each probe to hop 2 took the other link from the one before, and the newest is first each time.
    const std::int64_t sent = run.path()->discovery().hop(2).sent;
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.path()->discovery().hop(2).sent > sent; }, 5000));
    const std::string before = addresses.front().toString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return run.path()->discovery().hop(2).addresses.front().toString() != before; }, 5000))
        << "the next probe of hop 2 answered from the other link";
}

} // namespace

namespace {

// The body of GET /metrics at address, fetched by curl; empty when nothing answered.
std::string scrape(const QString& address) {
    QProcess curl;
    curl.start(QStringLiteral("/usr/bin/curl"),
               {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("5"),
                QStringLiteral("http://%1/metrics").arg(address)});
    if (!curl.waitForFinished(10000) || curl.exitCode() != 0) {
        return {};
    }
    return curl.readAllStandardOutput().toStdString();
}

} // namespace

// With --metrics the window's path run gives each hop series of its own: the host's labels and
// the hop's TTL, never a hop's name in place of the host.
TEST(WindowPathLab, MetricsOfAPathLabelEachHopByItsTtl) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    const RouterChain chain(2);
    const QString address = QStringLiteral("127.0.0.1:9377");
    const QString host = QString::fromStdString(chain.host());
    CVardeloDlg dialog({"-t", "1", "--metrics", address, "-n", "100000", host});
    showAndActivate(dialog);
    const std::string labels = "host=\"" + chain.host() + "\",address=\"" + chain.host() + "\"";
    std::string body;
    const auto hopsServed = [&] {
        body = scrape(address);
        for (int hop = 1; hop <= 3; ++hop) {
            const std::string series =
                "vardelo_replies_total{" + labels + ",hop=\"" + std::to_string(hop) + "\"} ";
            const auto at = body.find(series);
            if (at == std::string::npos || std::stol(body.substr(at + series.size())) < 2) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(hopsServed, 20000)) << "two answers of hops 1 to 3 within 20 s:\n" << body;
    EXPECT_NE(body.find("vardelo_replies_total{" + labels + "} "), std::string::npos) << body;
    EXPECT_EQ(body.find("host=\"hop "), std::string::npos) << body;
    EXPECT_EQ(body.find("hop=\"4\""), std::string::npos) << "a hop beyond the host is still served\n" << body;
}
