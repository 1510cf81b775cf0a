/*
 * Drives the event list window of a CVardeloDlg and compares its rows, clipboard text, CSV export
 * and chart with exact expected values. Results come in by two paths: a string of letters handed
 * one by one to OnPingResult, or a whole Recording given to the run. The list catches up with the
 * run later, so a test waits for the expected row count before it reads cells. Send times are in
 * milliseconds and step by 500 per letter, so expected starts and durations can be counted off the
 * strings.
 */
#include "DialogTestSupport.h"
#include "chart/render/XYChart.h"
#include "chart/roundtrip/RoundTripChart.h"
#include "chart/viewer/CChartViewer.h"
#include "measure/RecordingReader.h"
#include "ui/EventCommands.h"
#include "ui/EventListWindow.h"
#include "ui/EventThresholdsDialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <unistd.h>

// The event list of a real window, fed results as a worker would hand them over: two outages, one
// of them of host-unreachable errors, then one that goes on.

namespace {

// The address the unreachable errors come from; the list's cause text and the band text both end
// in it.
const IpAddress Router = IpAddress::fromV4({192, 0, 2, 1});

// Hands the run one result per letter: r is a reply of 12,345 microseconds, T a time-out, and
// another letter (U in these tests) a host-unreachable error. sendTime is a reference and ends one
// step past the last result, so a second call carries on the same run: after ten letters from 0 it
// is 5000.
void feed(CVardeloDlg& dialog, std::int64_t& sendTime, const char* results) {
    for (const char* letter = results; *letter != '\0'; ++letter, sendTime += 500) {
        switch (*letter) {
        case 'r':
            dialog.pingRun().OnPingResult({sendTime, 12, 12'345});
            break;
        case 'T':
            dialog.pingRun().OnPingResult({sendTime, ResultCode::TimedOut});
            break;
        default:
            dialog.pingRun().OnPingResult(
                {sendTime, ResultCode::Failed, -1, FailureCause::HostUnreachable, Router});
            break;
        }
    }
}

// The row must exist, since topLevelItem gives null for an index out of range; callers first wait
// for the row count. The length of the result follows the column count, so a comparison also
// notices a missing or extra column.
QStringList rowOf(const QTreeWidget& list, int row) {
    QStringList cells;
    for (int column = 0; column < list.columnCount(); ++column) {
        cells.append(list.topLevelItem(row)->text(column));
    }
    return cells;
}

// Starts each test with the list open and two finished outages in it. The window and the list are
// plain pointers obtained through the dialog, and the fixture does not delete them.
class EventListTest : public ::testing::Test {
protected:
    void SetUp() override {
        showAndActivate(dialog);
        // 0 ms reply, 500..2000 four time-outs, 2500 reply, 3000..4000 unreachable and a time-out
        // among them, 4500 reply.
        feed(dialog, sendTime, "rTTTTrUTUr");
        dialog.eventCommands().events->trigger();
        window = dialog.eventCommands().listWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        list = controlOf<QTreeWidget>(*window, "eventList");
        // Both outages have ended by now, so two rows is the settled state that the tests start
        // from.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 2; }, StateLimitMs));
    }
    void TearDown() override { closeOpenPopupAndModal(); }

    CVardeloDlg dialog;
    // The send time of the next result; after SetUp it is 5000.
    std::int64_t sendTime = 0;
    EventListWindow* window = nullptr;
    QTreeWidget* list = nullptr;
};

TEST_F(EventListTest, ListsTheEventsNewestFirstAndFollowsTheRun) {
    // Without a pinger the run has no wall clock: the start column stays empty.
    EXPECT_EQ(rowOf(*list, 0), (QStringList{"", "00:03.000", "1.5 s", "3", "outage",
                                            "host unreachable from 192.0.2.1", "12.345 ms"}));
    // A duration runs from the first lost request to the reply that ends the outage: 2500 - 500 =
    // 2.0 s, though the last loss was sent at 2000.
    EXPECT_EQ(rowOf(*list, 1),
              (QStringList{"", "00:00.500", "2.0 s", "4", "outage", "timed out", "12.345 ms"}));

    // Losses at 5000, 5500, 6000 and 6500 with no reply after them: an open outage is measured to
    // its last loss, 6500 - 5000 = 1.5 s.
    feed(dialog, sendTime, "TTTT");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 3; }, StateLimitMs));
    EXPECT_EQ(rowOf(*list, 0),
              (QStringList{"", "00:05.000", "1.5 s, ongoing", "4", "outage", "timed out", "12.345 ms"}));
    feed(dialog, sendTime, "r");
    // The reply at 7000 closes the outage at 2.0 s. The row count is already 3, so waiting for it
    // would return at once; the duration cell is what changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItem(0)->text(2) == "2.0 s"; }, StateLimitMs));
    EXPECT_EQ(list->topLevelItemCount(), 3);

    // The main window's texts are the counts alone, as before.
    EXPECT_EQ(labelText(dialog, "timeoutLabel"), " 11 (73.33%)");
}

TEST_F(EventListTest, ActivatingARowShowsTheEventWithTheCursorOnItsStart) {
    auto* viewer = controlOf<CChartViewer>(dialog, "chartViewer");
    // The whole range is in view at first, so the width below 0.5 awaited later can only come from
    // activating the row.
    EXPECT_DOUBLE_EQ(viewer->viewport().viewportWidth(), 1.0);
    list->setFocus();
    // Newest first, so row 1 is the older outage, the one that starts at 500 ms.
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_Return);
    // The narrowest view (10 s of the first minute) around the first outage, 0.5 s to 2.5 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Fetched again on each poll, because the viewer may show another chart after the
            // zoom. The chart counts in seconds, so the start at 500 ms is the x value 0.5.
            const XYChart* chart = viewer->currentChart();
            return chart != nullptr && viewer->viewport().viewportWidth() < 0.5 &&
                   chart->nearestXValue(viewer->plotAreaMouseX()) == 0.5;
        },
        StateLimitMs));
    const ViewPortManager& viewport = viewer->viewport();
    // The viewport's left and width are fractions of the full range; they are turned into seconds
    // to check that the outage lies wholly inside the view.
    EXPECT_LE(viewport.valueAtViewportPosition(viewport.viewportLeft()), 0.5);
    EXPECT_GE(viewport.valueAtViewportPosition(viewport.viewportLeft() + viewport.viewportWidth()), 2.5);
    EXPECT_NEAR(viewport.viewportWidth(), 10.0 / 60.0, 1e-9);
}

TEST_F(EventListTest, CopiesAndExportsTheList) {
    // No row has been chosen yet, and the button copies the whole list in the order shown, under a
    // header line.
    window->findChild<QPushButton*>("copyEventsButton")->click();
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Start\tRun time\tDuration\tLost\tKind\tCause\tWorst\n"
              "\t00:03.000\t1.5 s\t3\toutage\thost unreachable from 192.0.2.1\t12.345 ms\n"
              "\t00:00.500\t2.0 s\t4\toutage\ttimed out\t12.345 ms\n");
    // With a row current, Ctrl+C copies the header and that row alone.
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Start\tRun time\tDuration\tLost\tKind\tCause\tWorst\n"
                                                 "\t00:00.500\t2.0 s\t4\toutage\ttimed out\t12.345 ms\n");

    // The process id keeps test processes that run at the same time from sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vardelo-events-" + std::to_string(getpid()) + ".csv");
    ASSERT_TRUE(window->exportTo(QString::fromStdString(path.string())));
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file differs from the clipboard text: oldest event first, plain milliseconds without
    // units, an end time of its own and CRLF line ends. start_utc is empty for want of a wall
    // clock.
    EXPECT_EQ(file.readAll().toStdString(),
              "kind,start_utc,start_run_ms,end_run_ms,duration_ms,lost,worst_rtt_ms,cause\r\n"
              "outage,,500,2500,2000,4,12.345,timed out\r\n"
              "outage,,3000,4500,1500,3,12.345,host unreachable from 192.0.2.1\r\n");
    std::filesystem::remove(path);
    // A file that cannot be created is reported through the return value.
    EXPECT_FALSE(window->exportTo(QStringLiteral("/nonexistent-directory/events.csv")));
}

// The cursor's words for each band come from the run.
TEST_F(EventListTest, BandsAreNamedByWhatHappened) {
    EXPECT_EQ(dialog.pingRun().bandText(0), "");
    EXPECT_EQ(dialog.pingRun().bandText(1000), "timeout");
    EXPECT_EQ(dialog.pingRun().bandText(3000), "host unreachable from 192.0.2.1");
    // The text belongs to the exact send time of a lost request; one millisecond later there is
    // none.
    EXPECT_EQ(dialog.pingRun().bandText(3001), "");
}

// The thresholds dialog switches slow replies on; a run then finds them.
TEST_F(EventListTest, ThresholdsTurnSlowRepliesIntoEvents) {
    // Queued before the trigger, because the modal dialog runs its own event loop inside
    // trigger(); the code after that line is reached only once the dialog has closed.
    QTimer::singleShot(0, [] {
        auto* thresholds = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(thresholds, nullptr);
        thresholds->findChild<QCheckBox*>("slowCheck")->setChecked(true);
        thresholds->findChild<QSpinBox*>("slowMilliseconds")->setValue(10);
        thresholds->accept();
    });
    dialog.eventCommands().thresholds->trigger();
    ASSERT_TRUE(dialog.pingRun().events().thresholds().slowAboveMicroseconds.has_value());
    // The spin box holds milliseconds and the threshold microseconds: 10 becomes 10,000.
    EXPECT_EQ(*dialog.pingRun().events().thresholds().slowAboveMicroseconds, 10'000);
    // Three replies of 12.345 ms, above the 10 ms limit, add one row and not three.
    feed(dialog, sendTime, "rrr");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 3; }, StateLimitMs));
    EXPECT_EQ(list->topLevelItem(0)->text(4), "slow");
    EXPECT_EQ(list->topLevelItem(0)->text(5), "slow replies");
}

// Results as a recording holds them: one every 500 ms, r a reply of 12 ms, T a time-out.
Recording recordingOf(const char* host, const char* address, const char* results) {
    Recording recording;
    recording.host = host;
    recording.address = address;
    // Each recording starts at 0, so the targets of one run share a time base and their events can
    // be ordered against each other.
    std::int64_t sendTime = 0;
    for (const char* letter = results; *letter != '\0'; ++letter, sendTime += 500) {
        recording.results.push_back(*letter == 'r' ? RecordedResult{sendTime, 12, 12'345}
                                                   : RecordedResult{sendTime, ResultCode::TimedOut});
    }
    return recording;
}

// With several targets the list holds every target's events, newest first, each naming its host
// in a last column; activating a row shows its target.
TEST(EventListTargetsTest, ListsEveryTargetsEventsWithItsHost) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    Recording recording = recordingOf("gw", "192.0.2.1", "rTTTTrrrrrrr");
    recording.otherTargets.push_back(recordingOf("far.example", "192.0.2.9", "rrrrrrTTTTTr"));
    // A target without losses: it counts as a target but adds no row.
    recording.otherTargets.push_back(recordingOf("clean", "192.0.2.5", "rrrrrrrrrrrr"));
    dialog.pingRun().review(recording, "three.csv");
    ASSERT_EQ(dialog.pingRun().targetCount(), 3u);
    dialog.eventCommands().events->trigger();
    EventListWindow* window = dialog.eventCommands().listWindow();
    ASSERT_NE(window, nullptr);
    auto* list = controlOf<QTreeWidget>(*window, "eventList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 2; }, StateLimitMs))
        << list->topLevelItemCount() << " rows";
    EXPECT_EQ(list->headerItem()->text(7), "Host");
    // Six replies take far.example to 2500, so its five losses run from 3000 to the reply at 5500:
    // 2.5 s. That is later than gw's outage and so comes first.
    EXPECT_EQ(rowOf(*list, 0), (QStringList{"", "00:03.000", "2.5 s", "5", "outage", "timed out", "12.345 ms",
                                            "far.example"}));
    EXPECT_EQ(rowOf(*list, 1),
              (QStringList{"", "00:00.500", "2.0 s", "4", "outage", "timed out", "12.345 ms", "gw"}));
    window->findChild<QPushButton*>("copyEventsButton")->click();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(
        "Start\tRun time\tDuration\tLost\tKind\tCause\tWorst\tHost\n"))
        << QApplication::clipboard()->text().toStdString();

    ASSERT_EQ(dialog.pingRun().shownTarget(), 0u);
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    // The recording itself is target 0 and otherTargets follow in order, so far.example is 1.
    EXPECT_EQ(dialog.pingRun().shownTarget(), 1u);

    // A run of one host again: today's seven columns.
    Recording one = recordingOf("gw", "192.0.2.1", "rTTTTr");
    dialog.pingRun().review(one, "one.csv");
    // The same window had two rows, so one row shows that it has taken up the new run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, StateLimitMs));
    EXPECT_EQ(list->columnCount(), 7);
    EXPECT_EQ(rowOf(*list, 0),
              (QStringList{"", "00:00.500", "2.0 s", "4", "outage", "timed out", "12.345 ms"}));
    closeOpenPopupAndModal();
}

// A reviewed path whose hop 2 answered from another router from 10 s on, and went silent with the
// host from 14 s to 17 s: the list shows the route change, with both addresses and no duration,
// and the outage from hop 2 on, among the host's events, and the chart marks the change on its
// time axis.
TEST(EventListTargetsTest, ARouteChangeOfAReviewedPathIsListedAndMarked) {
    std::string text = "seq,run_ms,rtt_ms,result,host,address,hop\n";
    // Twenty seconds with ten host requests in each, whose hop column is empty, and one row per
    // hop at 3 ms past the second. Seconds 14, 15 and 16 are silent, which makes 3 * 10 = 30 lost
    // host requests.
    for (int second = 0; second < 20; ++second) {
        const bool silent = second >= 14 && second < 17;
        for (int tenth = 0; tenth < 10; ++tenth) {
            text += std::to_string(second * 10 + tenth + 1) + "," +
                    std::to_string(second * 1000 + tenth * 100) +
                    (silent ? ",,timeout,far,198.18.3.2,\n" : ",12.000,reply,far,198.18.3.2,\n");
        }
        const std::string row = std::to_string(second + 1) + "," + std::to_string(second * 1000 + 3);
        // Hop 1 answers throughout, so the loss can be placed from hop 2 on.
        text += row + ",1.000,reply,far,198.18.1.2,1\n";
        text += row + (silent ? ",,timeout,far,,2\n"
                              : std::string(",2.000,reply,far,") +
                                    (second < 10 ? "198.18.2.2" : "198.18.101.2") + ",2\n");
        text += row + (silent ? ",,timeout,far,,3\n" : ",3.000,reply,far,198.18.3.2,3\n");
    }
    Recording recording;
    ASSERT_EQ(RecordingReader::readAll(text, recording), std::nullopt);
    CVardeloDlg dialog;
    dialog.resize(900, 600);
    showAndActivate(dialog);
    dialog.pingRun().review(recording, "path.csv");
    ASSERT_EQ(dialog.pingRun().targetCount(), 4u) << "the host and three hops";
    dialog.eventCommands().events->trigger();
    EventListWindow* window = dialog.eventCommands().listWindow();
    ASSERT_NE(window, nullptr);
    auto* list = controlOf<QTreeWidget>(*window, "eventList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 2; }, StateLimitMs))
        << list->topLevelItemCount() << " rows";
    EXPECT_EQ(rowOf(*list, 0), (QStringList{"", "00:14.000", "3.0 s", "30", "outage",
                                            "timed out, loss from hop 2, 198.18.101.2", "12.000 ms", "far"}));
    // The first row with the new router is that of second 10: 10 * 1000 + 3 = 10003 ms.
    EXPECT_EQ(rowOf(*list, 1), (QStringList{"", "00:10.003", "0.0 s", "0", "route-change",
                                            "hop 2 from 198.18.2.2 to 198.18.101.2", "", "far"}));

    auto* viewer = dialog.findChild<CChartViewer*>();
    ASSERT_NE(viewer, nullptr);
    // The top byte is set because the pixel is compared as a whole value.
    const Colour mark = RoundTripChart::MarkColour | 0xFF000000u;
    // The mark's dot just above the plot's bottom, at a time on the chart the viewer shows now.
    const auto markedAt = [&](double time) {
        const XYChart* chart = viewer->currentChart();
        // Without a laid-out chart there is no plot area to look in; the poll tries again.
        if (chart == nullptr || !chart->isLaidOut()) {
            return false;
        }
        const int x = chart->pixelXOfValue(time);
        // The bounds come first, so that a time outside the plot never leads to reading a pixel.
        return x >= chart->plotAreaLeft() && x <= chart->plotAreaRight() &&
               chart->overlay().pixel(x, chart->plotAreaBottom() - 3) == mark;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return markedAt(10.003); }, StateLimitMs)) << "the mark at 10 s";
    // Checked after the wait has found the real mark, so the chart is known to be drawn; a mark
    // here would mean that the colour alone proves nothing.
    EXPECT_FALSE(markedAt(5.0));
    closeOpenPopupAndModal();
}

// With several targets Export CSV... writes every target's events, oldest first across the
// targets (the second one's outage comes first here), each with its host and address, into the
// file chosen in the file dialog.
TEST(EventListTargetsTest, ExportsEveryTargetsEventsWithHostAndAddress) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    Recording recording = recordingOf("gw", "192.0.2.1", "rrrrrrTTTTTr");
    recording.otherTargets.push_back(recordingOf("far.example", "2001:db8::9", "rTTTTrrrrrrr"));
    recording.otherTargets.push_back(recordingOf("clean", "192.0.2.5", "rrrrrrrrrrrr"));
    dialog.pingRun().review(recording, "three.csv");
    dialog.eventCommands().events->trigger();
    EventListWindow* window = dialog.eventCommands().listWindow();
    ASSERT_NE(window, nullptr);
    auto* list = controlOf<QTreeWidget>(*window, "eventList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 2; }, StateLimitMs))
        << list->topLevelItemCount() << " rows";

    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vardelo-target-events-" + std::to_string(getpid()) + ".csv");
    // With no leftover of that name, the file read below must come from this export, and the
    // dialog has nothing to ask about overwriting.
    std::filesystem::remove(path);
    bool fileDialogShown = false;
    // Queued before the click, which returns only when the file dialog has closed. The locals
    // captured by reference are therefore still alive when this runs.
    QTimer::singleShot(0, window, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (files == nullptr) {
            return;
        }
        fileDialogShown = true;
        // The name Qt gives the line edit in its own file dialog. If it isn't found, the dialog is
        // rejected so that the click can return and the test fail instead of hanging.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) {
            files->reject();
            return;
        }
        name->setText(QString::fromStdString(path.string()));
        QTest::keyClick(name, Qt::Key_Return);
        // Return should have accepted the dialog; one still open would keep the click from
        // returning.
        if (files->isVisible()) {
            files->reject();
        }
    });
    window->findChild<QPushButton*>("exportEventsButton")->click();
    ASSERT_TRUE(fileDialogShown);
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // far.example's outage at 500 comes before gw's at 3000, although gw is the first target: the
    // rows are ordered by time across targets.
    EXPECT_EQ(file.readAll().toStdString(),
              "kind,start_utc,start_run_ms,end_run_ms,duration_ms,lost,worst_rtt_ms,cause,host,address\r\n"
              "outage,,500,2500,2000,4,12.345,timed out,far.example,2001:db8::9\r\n"
              "outage,,3000,5500,2500,5,12.345,timed out,gw,192.0.2.1\r\n");
    file.close();
    std::filesystem::remove(path);
    closeOpenPopupAndModal();
}

} // namespace
