#include "chart/render/XYChart.h"
#include "chart/viewer/CChartViewer.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/ui/DialogTestSupport.h"
#include "tests/ui/RecordedCsv.h"
#include "ui/ChartExport.h"
#include "ui/DialogActions.h"
#include "ui/ProbeOptionsDialog.h"
#include "ui/RecordingOpener.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

// The whole program in-process, offscreen, against the lab host over IPv4 and over IPv6: a counted
// run started from the command line by host name, whose replies, timeouts and unreachable answer must come
// out in the labels, the series and the status line exactly as counted.

namespace {

using namespace std::chrono_literals;
using LabNetwork::SocketPath;

constexpr int RunLimitMs = 20000;
// Microseconds a receive stamp may be off once moved onto the run clock.
constexpr std::int64_t ReceiveClockError = 20;

bool hostsName(const char* name) {
    std::ifstream hosts("/etc/hosts");
    const std::string content((std::istreambuf_iterator<char>(hosts)), std::istreambuf_iterator<char>());
    return content.find(name) != std::string::npos;
}

// The IPv6 lab host has a name of its own with only an IPv6 address, so the resolver must fall
// back to it.
struct WindowCase {
    const char* name;
    SocketPath path;
    const char* hostName;
    const char* status;
};

void PrintTo(const WindowCase& row, std::ostream* out) {
    *out << row.name;
}

std::string formatted(const char* format, auto value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The chart's picture down to the bottom of its plot area: the cursor's time label under it tells
// a reviewed sample's wall-clock time as well, and so differs on purpose.
QImage plotPicture(CVardeloDlg& dialog) {
    auto* viewer = controlOf<CChartViewer>(dialog, "chartViewer");
    const XYChart* chart = viewer != nullptr ? viewer->currentChart() : nullptr;
    if (chart == nullptr) {
        return {};
    }
    const QImage picture = ChartExport::chartImage(*viewer);
    return picture.copy(0, 0, picture.width(), chart->plotAreaBottom());
}

// The recording opened in a second window of the same size: the same labels, the same full
// statistics, and the same picture of the same view as the window that ran.
void reviewShowsWhatTheRunShowed(CVardeloDlg& live, const std::filesystem::path& recording) {
    const QString file = QString::fromStdString(recording.string());
    CVardeloDlg review({"-r", file});
    review.resize(live.size());
    showAndActivate(review);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !review.recordingOpener().busy(); }, RunLimitMs));
    EXPECT_EQ(labelText(review, "statusLabel"), " Reviewing " + file);
    EXPECT_EQ(review.windowTitle(), file + " - Kestrane Vardelo");
    EXPECT_EQ(controlOf<QLineEdit>(review, "hostEdit")->text(),
              controlOf<QLineEdit>(live, "hostEdit")->text());
    for (const char* label : {"sentLabel", "timeoutLabel", "minLabel", "maxLabel", "avgLabel"}) {
        EXPECT_EQ(labelText(review, label), labelText(live, label)) << label;
    }
    EXPECT_EQ(review.pingRun().statisticsReport(), live.pingRun().statisticsReport());

    ViewPortManager& reviewView = controlOf<CChartViewer>(review, "chartViewer")->viewport();
    const ViewPortManager& liveView = controlOf<CChartViewer>(live, "chartViewer")->viewport();
    EXPECT_DOUBLE_EQ(reviewView.fullRangeMinimum(), liveView.fullRangeMinimum());
    EXPECT_DOUBLE_EQ(reviewView.fullRangeMaximum(), liveView.fullRangeMaximum());
    EXPECT_DOUBLE_EQ(reviewView.viewportLeft(), liveView.viewportLeft());
    EXPECT_DOUBLE_EQ(reviewView.viewportWidth(), liveView.viewportWidth());
    // The viewer draws the chart when its update comes round.
    const QImage shownLive = plotPicture(live);
    ASSERT_FALSE(shownLive.isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return plotPicture(review) == shownLive; }, RunLimitMs))
        << "the reviewed chart differs from the live one";
}

class WindowLabTest : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        if (!hostsName(GetParam().hostName)) {
            GTEST_SKIP() << "no private /etc/hosts naming the lab host";
        }
        LabNetwork::allowSocketPath(GetParam().path);
        lab = std::make_unique<LabHost>();
    }

    std::unique_ptr<LabHost> lab;
};

TEST_P(WindowLabTest, CountedRunShowsRepliesTimeoutsAndFailuresAsCounted) {
    // Two replies, three requests that time out, one unreachable, two more replies.
    lab->responder().setPlan(ReplyPlan()
                                 .at(1, {ReplyKind::Echo, 10ms})
                                 .at(2, {ReplyKind::Echo, 30ms})
                                 .at(3, {ReplyKind::Drop})
                                 .at(4, {ReplyKind::Drop})
                                 .at(5, {ReplyKind::Drop})
                                 .at(6, {ReplyKind::Unreachable})
                                 .at(7, {ReplyKind::Echo, 0ms})
                                 .at(8, {ReplyKind::Echo, 20ms}));
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() / ("vardelo-lab-" + std::to_string(getpid()) + ".csv");
    // Before the run's time 0, so a send placed by its time after this is placed no later than it was.
    const auto startedBy = std::chrono::steady_clock::now();
    CVardeloDlg dialog(
        {"-i", "100", "-n", "8", "-o", QString::fromStdString(recording.string()), GetParam().hostName});
    showAndActivate(dialog);
    ASSERT_TRUE(dialog.runExists());

    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return labelText(dialog, "statusLabel") != " Resolving IP address ..."; }, RunLimitMs));
    EXPECT_EQ(labelText(dialog, "statusLabel").toStdString(), GetParam().status);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.runExists(); }, RunLimitMs));
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Stopped");
    EXPECT_FALSE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());

    EXPECT_EQ(labelText(dialog, "sentLabel"), " 8");
    EXPECT_EQ(labelText(dialog, "timeoutLabel"), " 4 (50.00%)");

    const SampleSeries& series = dialog.sampleSeries();
    ASSERT_EQ(series.sampleCount, 8);
    const int planned[] = {10, 30, -1, -1, -1, -1, 0, 20};
    const auto requests = lab->responder().requests();
    ASSERT_GE(requests.size(), 8u);
    std::vector<int> roundTrips;
    for (int index = 0; index < series.sampleCount; ++index) {
        SCOPED_TRACE("sample " + std::to_string(index));
        if (index > 0) {
            EXPECT_GT(series.sampleTimes[index], series.sampleTimes[index - 1]);
        }
        if (planned[index] < 0) {
            EXPECT_EQ(series.sampleValues[index], SampleSeries::NoValue);
            continue;
        }
        // Never faster than planned; never longer than from the send to the end of the host's write
        // of the answer, however late a busy machine made the host.
        EXPECT_GE(series.sampleValues[index], planned[index]);
        ASSERT_TRUE(requests[static_cast<std::size_t>(index)].writtenAt);
        // The series' time is the send time rounded to the nearest millisecond: the send may
        // have left up to half a millisecond before it.
        const auto sentBy = startedBy +
                            std::chrono::milliseconds(std::llround(series.sampleTimes[index] * 1000)) -
                            std::chrono::microseconds(500);
        EXPECT_LE(series.sampleMicroseconds[index],
                  std::chrono::duration_cast<std::chrono::microseconds>(
                      *requests[static_cast<std::size_t>(index)].writtenAt - sentBy)
                          .count() +
                      ReceiveClockError);
        roundTrips.push_back(static_cast<int>(series.sampleValues[index]));
    }
    ASSERT_EQ(roundTrips.size(), 4u);
    // The labels follow from the round-trip times the series holds.
    const int sum = roundTrips[0] + roundTrips[1] + roundTrips[2] + roundTrips[3];
    const double average = sum / 4.0;
    const std::string averageText = average < 9.95   ? formatted(" %.2f", average)
                                    : average < 99.5 ? formatted(" %.1f", average)
                                                     : formatted(" %d", static_cast<int>(average));
    EXPECT_EQ(labelText(dialog, "minLabel").toStdString(),
              formatted(" %d", *std::min_element(roundTrips.begin(), roundTrips.end())));
    EXPECT_EQ(labelText(dialog, "maxLabel").toStdString(),
              formatted(" %d", *std::max_element(roundTrips.begin(), roundTrips.end())));
    EXPECT_EQ(labelText(dialog, "avgLabel").toStdString(), averageText);
    EXPECT_EQ(dialog.statistics().sentCount, 8);

    // The recording tells each result's kind, with a round-trip time for the replies only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return RecordedCsv::read(recording).rows.size() == 8; }, RunLimitMs));
    const RecordedCsv csv = RecordedCsv::read(recording);
    reviewShowsWhatTheRunShowed(dialog, recording);
    std::filesystem::remove(recording);
    const char* kinds[] = {"reply", "reply", "timeout", "timeout", "timeout", "failed", "reply", "reply"};
    std::size_t reply = 0;
    for (int index = 0; index < 8; ++index) {
        SCOPED_TRACE("row " + std::to_string(index));
        const RecordedCsv::Row& row = csv.rows[static_cast<std::size_t>(index)];
        EXPECT_EQ(row.seq, index + 1);
        EXPECT_EQ(row.result, kinds[index]);
        EXPECT_EQ(row.host, GetParam().hostName);
        EXPECT_EQ(" Pinging " + row.address, GetParam().status);
        EXPECT_EQ(row.runMs, std::llround(series.sampleTimes[index] * 1000));
        EXPECT_TRUE(RecordedCsv::utcMilliseconds(row.sentUtc).has_value()) << row.sentUtc;
        if (planned[index] < 0) {
            EXPECT_EQ(row.rttMs, "");
        } else {
            EXPECT_EQ(std::llround(std::stod(row.rttMs) * 1000), series.sampleMicroseconds[index]);
            EXPECT_EQ(std::lround(std::stod(row.rttMs)), roundTrips[reply++]);
        }
    }
}

// The Options dialog, filled in by keys, sends the next Start's probes as it says: a name with both
// families pinged over IPv6 with TTL 7, as the lab host reads its requests.
TEST(WindowOptionsLab, TheOptionsSetInTheDialogGoOnTheWire) {
    if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    if (!hostsName(LabAddresses::HostNameBoth)) {
        GTEST_SKIP() << "no private /etc/hosts naming the lab host";
    }
    LabNetwork::allowSocketPath(SocketPath::Datagram);
    LabHost lab;
    CVardeloDlg dialog({"-i", "20", "-n", "3"});
    showAndActivate(dialog);
    bool filledIn = false;
    QTimer::singleShot(0, &dialog, [&] {
        auto* options = qobject_cast<ProbeOptionsDialog*>(QApplication::activeModalWidget());
        if (options == nullptr) {
            closeOpenPopupAndModal();
            return;
        }
        QApplication::setActiveWindow(options);
        if (!QTest::qWaitForWindowActive(options)) {
            closeOpenPopupAndModal();
            return;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), "7");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        filledIn = controlOf<QSpinBox>(*options, "ttl")->value() == 7;
        // Enter takes the dialog's default button, OK.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        closeOpenPopupAndModal();
    });
    dialog.actions().probeOptions->trigger();
    ASSERT_TRUE(filledIn);

    // The offscreen platform gives the keyboard back to no window by itself.
    showAndActivate(dialog);
    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    host->setFocus();
    QTest::keyClicks(host, LabAddresses::HostNameBoth);
    QTest::keyClick(host, Qt::Key_Return);
    ASSERT_TRUE(dialog.runExists()) << "Enter in the host field started nothing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.runExists(); }, RunLimitMs));
    EXPECT_EQ(labelText(dialog, "sentLabel"), " 3");
    EXPECT_EQ(labelText(dialog, "timeoutLabel"), " 0 (0.00%)");
    const std::vector<ReceivedRequest> requests = lab.responder().requests();
    ASSERT_GE(requests.size(), 3U);
    for (const ReceivedRequest& request : requests) {
        EXPECT_EQ(request.destinationText, LabAddresses::Host6);
        EXPECT_EQ(request.ttl, 7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowLabTest,
    ::testing::Values(
        WindowCase{"Datagram", SocketPath::Datagram, LabAddresses::HostName, " Pinging 198.19.0.2"},
        WindowCase{"Raw", SocketPath::Raw, LabAddresses::HostName, " Pinging 198.19.0.2"},
        WindowCase{"Datagram_V6", SocketPath::Datagram, LabAddresses::HostName6, " Pinging 2001:db8:19::2"},
        WindowCase{"Raw_V6", SocketPath::Raw, LabAddresses::HostName6, " Pinging 2001:db8:19::2"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
