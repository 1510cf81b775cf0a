#include "DialogTestSupport.h"
#include "ui/CAboutDlg.h"
#include "ui/DialogActions.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <sstream>

// Real runs through the dialog against the kernel's ICMP stack on loopback.
namespace {

constexpr int RunTimeoutMs = 15000;

// Root can fall back to a raw socket; anyone else needs their group in ping_group_range.
class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!canSendIcmp()) {
            GTEST_SKIP() << "needs root or this group inside net.ipv4.ping_group_range";
        }
    }

    static int labelNumber(const QWidget& dialog, const char* name) {
        bool ok = false;
        const int value = labelText(dialog, name).trimmed().toInt(&ok);
        EXPECT_TRUE(ok) << name << " reads '" << labelText(dialog, name).toStdString() << "'";
        return value;
    }

    static bool waitForStatus(const QWidget& dialog, const QString& status) {
        return QTest::qWaitFor([&] { return labelText(dialog, "statusLabel") == status; }, RunTimeoutMs);
    }
};

// Records the status line's text each time it is painted.
class PaintedTexts : public QObject {
public:
    explicit PaintedTexts(QLabel& label) : label(label) { label.installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &label && event->type() == QEvent::Paint) {
            texts << label.text();
        }
        return false;
    }
    QLabel& label;
    QStringList texts;
};

// Stopping takes no time, so " Stopping ..." never reaches the screen, and it is the same whatever
// stops the run: the request count or the Stop button. (The count used to leave it unpainted while
// Stop painted it.)
TEST_F(RunControlTest, StoppingIsSkippedOnScreenWhateverStopsTheRun) {
    enum class StopBy { RequestCount, StopButton };
    for (const StopBy stopBy : {StopBy::RequestCount, StopBy::StopButton}) {
        SCOPED_TRACE(stopBy == StopBy::RequestCount ? "request count" : "Stop button");
        const QStringList arguments = stopBy == StopBy::RequestCount
                                          ? QStringList{"-i", "10", "-n", "5", "127.0.0.1"}
                                          : QStringList{"-i", "10", "127.0.0.1"};
        CVardeloDlg dialog(arguments);
        showAndActivate(dialog);
        PaintedTexts painted(*controlOf<QLabel>(dialog, "statusLabel"));
        if (stopBy == StopBy::StopButton) {
            QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
            ASSERT_TRUE(waitForStatus(dialog, " Pinging 127.0.0.1"));
            QTest::mouseClick(controlOf<QPushButton>(dialog, "stopButton"), Qt::LeftButton);
        }
        ASSERT_TRUE(waitForStatus(dialog, " Stopped")) << labelText(dialog, "statusLabel").toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return painted.texts.contains(" Stopped"); }, StateLimitMs))
            << painted.texts.join('|').toStdString();
        EXPECT_FALSE(painted.texts.contains(" Stopping ...")) << painted.texts.join('|').toStdString();
    }
}

TEST_F(RunControlTest, CountedRunFromTheCommandLineStopsByItself) {
    const auto startedBy = std::chrono::steady_clock::now();
    CVardeloDlg dialog({"-i", "10", "-b", "100000", "-n", "20", "127.0.0.1"});
    showAndActivate(dialog);
    EXPECT_TRUE(dialog.runExists());
    EXPECT_TRUE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());
    // The start applied the boxes that the command line filled, clamping the size on the way.
    EXPECT_EQ(dialog.interval(), 10);
    EXPECT_EQ(dialog.payloadSize(), 65500);
    EXPECT_EQ(controlOf<QComboBox>(dialog, "packetSizeCombo")->currentText(), "65500");

    ASSERT_TRUE(waitForStatus(dialog, " Stopped")) << labelText(dialog, "statusLabel").toStdString();
    const auto runLasted = std::chrono::steady_clock::now() - startedBy;
    EXPECT_FALSE(dialog.runExists());
    EXPECT_FALSE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());
    EXPECT_EQ(labelText(dialog, "sentLabel"), " 20");
    EXPECT_EQ(labelText(dialog, "timeoutLabel"), " 0 (0.00%)");
    const int minimum = labelNumber(dialog, "minLabel");
    const int maximum = labelNumber(dialog, "maxLabel");
    const double average = labelText(dialog, "avgLabel").trimmed().toDouble();
    EXPECT_GE(minimum, 0);
    EXPECT_LE(minimum, average);
    EXPECT_LE(average, maximum);
    // No round trip outlasts the whole run, however busy the machine.
    EXPECT_LE(maximum, std::chrono::duration_cast<std::chrono::milliseconds>(runLasted).count());
    EXPECT_EQ(dialog.requestLimit(), 20);

    // The count holds for a run started by hand as well, and that run starts at once.
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Resolving IP address ...");
    EXPECT_EQ(labelText(dialog, "sentLabel"), "");
    ASSERT_TRUE(waitForStatus(dialog, " Stopped"));
    EXPECT_EQ(dialog.statistics().sentCount, 20);
}

// An IPv6 literal typed in any valid form is pinged, and shown in its canonical form.
TEST_F(RunControlTest, TypedIpv6LiteralIsPingedAndShownCanonically) {
    CVardeloDlg dialog({"-i", "100", "-n", "5"});
    showAndActivate(dialog);
    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    host->setFocus();
    QTest::keyClicks(host, "0:0:0::0:1");
    QTest::keyClick(host, Qt::Key_Return);

    ASSERT_TRUE(waitForStatus(dialog, " Pinging ::1"));
    ASSERT_TRUE(waitForStatus(dialog, " Stopped"));
    EXPECT_EQ(labelText(dialog, "sentLabel"), " 5");
    EXPECT_EQ(labelText(dialog, "timeoutLabel"), " 0 (0.00%)");
}

TEST_F(RunControlTest, NameThatDoesNotResolveEndsTheRunWithNothingCounted) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    host->setFocus();
    QTest::keyClicks(host, "no-such-host.invalid");
    // A late result of an earlier run, still in the hand-off when Start comes within one refresh
    // of a Stop, belongs to that run and is not counted in the new one.
    dialog.pingRun().OnPingResult({900, 12, 12'000});
    QTest::keyClick(host, Qt::Key_Return);
    EXPECT_TRUE(dialog.runExists());

    ASSERT_TRUE(waitForStatus(dialog, " Cannot resolve IP address"));
    EXPECT_FALSE(dialog.runExists());
    EXPECT_FALSE(host->isReadOnly());
    EXPECT_EQ(dialog.statistics().sentCount, 0);
    EXPECT_EQ(labelText(dialog, "sentLabel"), "");
}

TEST_F(RunControlTest, SecondStartIsIgnoredAndStopEndsTheRun) {
    CVardeloDlg dialog({"-i", "10", "127.0.0.1"});
    showAndActivate(dialog);
    auto* startButton = controlOf<QPushButton>(dialog, "startButton");
    auto* stopButton = controlOf<QPushButton>(dialog, "stopButton");
    EXPECT_FALSE(dialog.runExists()) << "a host without a count only fills the host field";
    EXPECT_EQ(labelText(dialog, "statusLabel"), "");

    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    // The locked field shows the window's background beside its text, the editable one its own.
    const auto backgroundBesideText = [host] {
        return host->grab().toImage().pixelColor(host->width() - 6, host->height() / 2);
    };
    const QColor editableBackground = backgroundBesideText();
    EXPECT_NE(editableBackground, dialog.palette().window().color());

    QTest::mouseClick(startButton, Qt::LeftButton);
    ASSERT_TRUE(waitForStatus(dialog, " Pinging 127.0.0.1"));
    EXPECT_EQ(backgroundBesideText(), dialog.palette().window().color());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= 5; }, RunTimeoutMs));
    const int sentBefore = dialog.statistics().sentCount;

    QTest::mouseClick(startButton, Qt::LeftButton);
    EXPECT_GE(dialog.statistics().sentCount, sentBefore) << "the second Start cleared the counters";
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Pinging 127.0.0.1");
    EXPECT_TRUE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());

    QTest::mouseClick(stopButton, Qt::LeftButton);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Stopped");
    EXPECT_FALSE(dialog.runExists());
    EXPECT_FALSE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());
    EXPECT_EQ(backgroundBesideText(), editableBackground);

    // Stop without a run only says so.
    QTest::mouseClick(stopButton, Qt::LeftButton);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Stopped");
    EXPECT_FALSE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());
}

TEST_F(RunControlTest, StartWithAnEmptyHostClearsTheLastRun) {
    CVardeloDlg dialog({"-i", "10", "-n", "5", "127.0.0.1"});
    showAndActivate(dialog);
    ASSERT_TRUE(waitForStatus(dialog, " Stopped"));
    ASSERT_EQ(labelText(dialog, "sentLabel"), " 5");

    controlOf<QLineEdit>(dialog, "hostEdit")->clear();
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Please enter target hostname");
    for (const char* name : {"sentLabel", "timeoutLabel", "minLabel", "avgLabel", "maxLabel"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(labelText(dialog, name), "");
    }
    EXPECT_EQ(dialog.statistics().sentCount, 0);
    EXPECT_FALSE(dialog.runExists());
    EXPECT_FALSE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());
}

// Picking 5000 from the list during a 10 ms run slows the running pinger down without a restart.
TEST_F(RunControlTest, PickingAnIntervalDuringARunReachesThePinger) {
    CVardeloDlg dialog({"-i", "10", "127.0.0.1"});
    showAndActivate(dialog);
    const auto startedBy = std::chrono::steady_clock::now();
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= 10; }, RunTimeoutMs));

    auto* interval = controlOf<QComboBox>(dialog, "intervalCombo");
    controlOf<QComboBox>(dialog, "packetSizeCombo")->setEditText("70000");
    interval->showPopup();
    auto* list = qobject_cast<QListView*>(interval->view());
    ASSERT_NE(list, nullptr);
    const QModelIndex item = interval->model()->index(8, 0);
    ASSERT_EQ(item.data().toString(), "5000");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, StateLimitMs));
    list->scrollTo(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());

    EXPECT_EQ(dialog.interval(), 5000);
    EXPECT_EQ(interval->currentText(), "5000");
    EXPECT_EQ(dialog.payloadSize(), 65500) << "the other box is applied with the pick";
    EXPECT_TRUE(dialog.runExists());
    // Watch the pace by send time, which a busy machine cannot make earlier: over a second and
    // more, 10 ms would bring about a hundred sends after the pick, 5000 ms at most one. The run
    // started after startedBy, so a send timed after the pick's time since then came after it.
    // The window closes with the first send shown from after it, which the 5000 ms grid brings
    // within one interval and so does any faster pace: no wait on the clock decides it.
    const auto pickedBy = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedBy).count();
    constexpr double Watched = 1.3;
    const SampleSeries& series = dialog.sampleSeries();
    const auto shownTimes = [&] {
        return std::span(series.sampleTimes.begin(), series.sampleTimes.begin() + series.sampleCount);
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::ranges::any_of(shownTimes(), [&](double time) { return time > pickedBy + Watched; });
        },
        2 * 5000 + RunTimeoutMs))
        << "a send shown from " << Watched << " s after the pick";
    const auto sentAfterPick = std::ranges::count_if(
        shownTimes(), [&](double sendTime) { return sendTime > pickedBy && sendTime <= pickedBy + Watched; });
    EXPECT_LE(sentAfterPick, 1);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Pinging 127.0.0.1");
}

TEST_F(RunControlTest, RunGoesOnWhileTheAboutBoxIsOpen) {
    CVardeloDlg dialog({"-i", "10", "127.0.0.1"});
    showAndActivate(dialog);
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForStatus(dialog, " Pinging 127.0.0.1"));

    int sentWhenOpened = -1;
    int sentBeforeClosing = -1;
    QTimer::singleShot(0, &dialog, [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (about == nullptr) {
            closeOpenPopupAndModal();
            FAIL() << "no About box";
        }
        sentWhenOpened = dialog.statistics().sentCount;
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= sentWhenOpened + 20; },
                                    RunTimeoutMs));
        sentBeforeClosing = dialog.statistics().sentCount;
        about->accept();
    });
    dialog.actions().about->trigger();

    EXPECT_GE(sentBeforeClosing, sentWhenOpened + 20);
    EXPECT_TRUE(dialog.runExists());
}

// Closing waits for the requests in flight, then ends the dialog with the cancel result.
TEST_F(RunControlTest, ClosingDuringARunStopsItFirst) {
    CVardeloDlg dialog({"-i", "10", "127.0.0.1"});
    showAndActivate(dialog);
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= 3; }, RunTimeoutMs));

    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.runExists());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 2);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Stopped");
}

} // namespace

namespace {

// Several hosts: a table of the targets between the controls and the chart, the title naming the
// first and how many more; choosing a row shows that target's counters and status, whatever the
// order the rows are sorted in. One host leaves the window as it always was.
TEST_F(RunControlTest, SeveralHostsShowATableOfTargetsAndTheChosenOnesCounters) {
    CVardeloDlg dialog(QStringList{"-i", "10", "-n", "5", "127.0.0.1, no-such-host.invalid"});
    showAndActivate(dialog);
    auto* table = dialog.findChild<QTableWidget*>("targetTable");
    ASSERT_NE(table, nullptr);
    const auto sentOf = [table](int row) {
        return table->item(row, 4) ? table->item(row, 4)->text() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 2 && sentOf(0) == "5"; }, RunTimeoutMs))
        << "the first target's five replies in the table";
    EXPECT_TRUE(table->isVisible());
    EXPECT_EQ(table->accessibleName(), "Targets");
    EXPECT_EQ(table->item(0, 1)->text(), "127.0.0.1");
    EXPECT_EQ(table->item(0, 2)->text(), "127.0.0.1");
    EXPECT_EQ(table->item(1, 1)->text(), "no-such-host.invalid");
    EXPECT_EQ(table->item(1, 3)->text(), "Cannot resolve IP address");
    EXPECT_EQ(dialog.windowTitle(), "127.0.0.1 + 1 - Kestrane Vardelo");
    const QWidget* chart = dialog.findChild<QWidget*>("chartViewer");
    ASSERT_NE(chart, nullptr);
    EXPECT_GE(chart->y(), table->y() + table->height()) << "the chart lies under the table";
    // At the window's first size the table's rows would leave the chart too little room: the
    // window grows, and the chart keeps its smallest height above the scroll bar.
    const QWidget* scrollBar = dialog.findChild<QWidget*>("chartScrollBar");
    ASSERT_NE(scrollBar, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return scrollBar->y() - chart->y() >= CVardeloDlg::MinimumChartHeight; }, StateLimitMs))
        << "the chart's room: " << scrollBar->y() - chart->y() << " px in a window " << dialog.height()
        << " px high";
    EXPECT_GE(dialog.minimumHeight(), chart->y() + CVardeloDlg::MinimumChartHeight + scrollBar->height());
    EXPECT_EQ(labelText(dialog, "sentLabel").trimmed(), "5");

    // Sorted by host, the failed name comes first; the keyboard chooses it there.
    table->sortItems(1, Qt::DescendingOrder);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(table->item(table->currentRow(), 1)->text(), "no-such-host.invalid");
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Cannot resolve IP address");
    EXPECT_EQ(labelText(dialog, "sentLabel"), "");
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(labelText(dialog, "sentLabel").trimmed(), "5");
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Stopped");

    CVardeloDlg single(QStringList{"-i", "10", "-n", "3", "127.0.0.1"});
    const int chartTop = single.findChild<QWidget*>("chartViewer")->y();
    showAndActivate(single);
    ASSERT_TRUE(waitForStatus(single, " Stopped"));
    EXPECT_FALSE(single.findChild<QTableWidget*>("targetTable")->isVisible());
    EXPECT_EQ(single.findChild<QWidget*>("chartViewer")->y(), chartTop);
    EXPECT_EQ(single.windowTitle(), "127.0.0.1 - Kestrane Vardelo");
}

} // namespace
