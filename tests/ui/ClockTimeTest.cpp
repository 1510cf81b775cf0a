#include "DialogTestSupport.h"
#include "chart/render/XYChart.h"
#include "chart/viewer/CChartViewer.h"
#include "ui/DialogActions.h"
#include "ui/RecordingOpener.h"

#include <QAction>
#include <QDateTime>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

// Clock Time on the Axis, in review and in a live run, in a time zone of the test's own.
namespace {

// Nine hours east of UTC all year, so that a day's change falls elsewhere than at UTC's.
class ClockTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        savedZone = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        if (QDateTime::fromSecsSinceEpoch(0).offsetFromUtc() != 9 * 3600) {
            GTEST_SKIP() << "the time zone Asia/Tokyo is not installed";
        }
        file =
            std::filesystem::temp_directory_path() / ("vardelo-clock-" + std::to_string(getpid()) + ".csv");
    }
    void TearDown() override {
        closeOpenPopupAndModal();
        std::filesystem::remove(file);
        if (savedZone) {
            setenv("TZ", savedZone->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    std::optional<std::string> savedZone;
    std::filesystem::path file;
};

// The labels of the x axis as drawn, each with the run time of its tick.
std::vector<std::pair<double, QString>> timeLabels(CVardeloDlg& dialog) {
    std::vector<std::pair<double, QString>> labels;
    auto* viewer = controlOf<CChartViewer>(dialog, "chartViewer");
    if (viewer == nullptr || viewer->currentChart() == nullptr) {
        return labels;
    }
    const Axis& axis = viewer->currentChart()->xAxis();
    for (const double tick : axis.labelledTicks()) {
        labels.emplace_back(tick, axis.label(tick));
    }
    return labels;
}

// Six minutes a second apart from 23:57:00 local time (14:57:00 UTC) on the last day of 2026:
// the view crosses midnight, where the label reads the date.
TEST_F(ClockTimeTest, ReviewReadsTheLocalTimeOfDayAndTheDateAtMidnight) {
    const qint64 first = QDateTime(QDate(2026, 12, 31), QTime(14, 57, 0), Qt::UTC).toMSecsSinceEpoch();
    {
        std::ofstream out(file, std::ios::binary);
        out << "seq,sent_utc,run_ms,rtt_ms,result,host,address\r\n";
        for (int row = 0; row < 360; ++row) {
            out << row + 1 << ','
                << QDateTime::fromMSecsSinceEpoch(first + row * 1000, Qt::UTC)
                       .toString(Qt::ISODateWithMs)
                       .toStdString()
                << ',' << row * 1000 << ",12.000,reply,gateway,192.0.2.1\r\n";
        }
    }
    CVardeloDlg dialog({"-r", QString::fromStdString(file.string())});
    showAndActivate(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.recordingOpener().busy(); }, StateLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timeLabels(dialog).empty(); }, StateLimitMs));
    const auto runTimes = timeLabels(dialog);
    EXPECT_EQ(runTimes.front().second, QStringLiteral("00:00")) << "run time first, without the option";

    QAction* clock = dialog.actions().clockTime;
    EXPECT_FALSE(clock->isChecked());
    clock->trigger();
    const auto clockTimes = timeLabels(dialog);
    ASSERT_GE(clockTimes.size(), 3u);
    bool dateShown = false;
    for (const auto& [tick, label] : clockTimes) {
        SCOPED_TRACE(label.toStdString());
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(first + std::llround(tick * 1000));
        EXPECT_EQ(local.time().msec(), 0) << "a tick off the round times of the clock";
        if (local.time() == QTime(0, 0)) {
            EXPECT_EQ(label, QStringLiteral("2027-01-01"));
            dateShown = true;
        } else {
            EXPECT_EQ(label, local.toString(QStringLiteral("HH:mm:ss")));
        }
    }
    EXPECT_TRUE(dateShown) << "no label at midnight";

    clock->trigger();
    EXPECT_EQ(timeLabels(dialog), runTimes);
}

// Live, the axis reads the time of day of the run's own clock.
TEST_F(ClockTimeTest, LiveRunReadsTheTimeOfDay) {
    if (!canSendIcmp()) {
        GTEST_SKIP() << "no permission to send ICMP";
    }
    // Whole seconds, as the labels are: the run starts after this.
    const QDateTime started = QDateTime::currentDateTime().addMSecs(-1000);
    CVardeloDlg dialog({"-i", "100", "-n", "1000", "127.0.0.1"});
    showAndActivate(dialog);
    dialog.actions().clockTime->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= 3; }, StateLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timeLabels(dialog).empty(); }, StateLimitMs));
    // The first minute is shown whole, from the run's start, which came before this.
    const qint64 latest = started.secsTo(QDateTime::currentDateTime()) + 61;
    for (const auto& [tick, label] : timeLabels(dialog)) {
        SCOPED_TRACE(label.toStdString());
        const QTime time = QTime::fromString(label, QStringLiteral("HH:mm:ss"));
        ASSERT_TRUE(time.isValid());
        // Within the minute after the run's start (on whichever side of a midnight).
        qint64 nearest = std::numeric_limits<qint64>::max();
        for (const int days : {-1, 0, 1}) {
            const qint64 apart = started.secsTo(QDateTime(started.date().addDays(days), time));
            nearest = std::abs(apart) < std::abs(nearest) ? apart : nearest;
        }
        EXPECT_GE(nearest, 0);
        EXPECT_LE(nearest, latest);
    }
    dialog.OnStop();
}

} // namespace
