// Draws the README's picture of the event list beside the chart: the real window, offscreen, runs
// against the lab host in a private network namespace (as root), which answers after a wandering
// delay, falls silent for 2 s, sends host-unreachable errors from a router for 1 s and answers
// slowly for a moment; the list then shows the outage on the chart with the cursor on its start.
//   QT_QPA_PLATFORM=offscreen vardelo-events-picture FAMILY POINTS OUTPUT.png
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "ui/CVardeloDlg.h"
#include "ui/EventCommands.h"
#include "ui/EventListWindow.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: vardelo-events-picture FAMILY POINTS OUTPUT.png\n", stderr);
        return 2;
    }
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "network lab unavailable: %s\n", error.c_str());
        return 1;
    }
    if (const std::string error = LabNetwork::overlayLabHostsFile(); !error.empty()) {
        std::fprintf(stderr, "lab host name unavailable: %s\n", error.c_str());
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setFont(QFont(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]).toInt()));

    constexpr int Requests = 260;
    ReplyPlan plan;
    for (std::uint32_t sequence = 1; sequence <= Requests; ++sequence) {
        const double wander = 14.0 + 7.0 * std::sin(sequence / 11.0) + (sequence * 7919 % 6);
        PlannedReply reply{ReplyKind::Echo, std::chrono::milliseconds(static_cast<int>(wander))};
        if (sequence >= 60 && sequence < 100) {
            reply.kind = ReplyKind::Drop;
        } else if (sequence >= 150 && sequence < 174) {
            reply.kind = ReplyKind::Unreachable;
        } else if (sequence >= 210 && sequence < 216) {
            reply.delay = std::chrono::milliseconds(95 + 3 * static_cast<int>(sequence % 4));
        }
        plan.at(sequence, reply);
    }
    LabHost lab(plan);

    CVardeloDlg dialog(
        {"-i", "50", "-n", QString::number(Requests), QString::fromLatin1(LabAddresses::HostName)});
    dialog.pingRun().setEventThresholds({80'000, std::nullopt});
    dialog.show();
    if (!QTest::qWaitFor([&] { return !dialog.runExists(); }, 60000)) {
        std::fputs("the run did not end\n", stderr);
        return 1;
    }
    dialog.eventCommands().showList();
    EventListWindow* list = dialog.eventCommands().listWindow();
    auto* rows = list->findChild<QTreeWidget*>(QStringLiteral("eventList"));
    list->resize(list->width(), dialog.height());
    QTest::qWait(500);
    // Newest first: the slow replies, the router's errors, then the silence, which the chart shows.
    if (rows->topLevelItemCount() != 3) {
        std::fprintf(stderr, "expected 3 events, found %d\n", rows->topLevelItemCount());
        return 1;
    }
    rows->setFocus();
    rows->setCurrentItem(rows->topLevelItem(2));
    QTest::keyClick(rows, Qt::Key_Return);
    QTest::qWait(1500);

    const QImage window = dialog.grab().toImage();
    const QImage events = list->grab().toImage();
    constexpr int Gap = 12;
    QImage picture(window.width() + Gap + events.width(), std::max(window.height(), events.height()),
                   QImage::Format_RGB32);
    picture.fill(QColor(0x50, 0x58, 0x60));
    QPainter painter(&picture);
    painter.drawImage(0, 0, window);
    painter.drawImage(window.width() + Gap, 0, events);
    painter.end();
    if (!picture.save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
