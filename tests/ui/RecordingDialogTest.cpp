#include "DialogTestSupport.h"
#include "RecordedCsv.h"
#include "chart/viewer/CChartViewer.h"
#include "ui/ChartExport.h"
#include "ui/DialogActions.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <unistd.h>

// Getting results out of the window: recording runs to CSV (from the command line and from the
// background menu), exporting the samples and the chart, and the caption naming the host.
namespace {

constexpr int RunTimeoutMs = 20000;

std::string rttText(std::int32_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", microseconds / 1000, microseconds % 1000);
    return text;
}

class RecordingDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("vardelo-dialog-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        closeOpenPopupAndModal();
        std::filesystem::remove_all(folder);
    }

    QString pathOf(const char* name) const { return QString::fromStdString((folder / name).string()); }

    static void requireIcmp() {
        if (!canSendIcmp()) {
            GTEST_SKIP() << "needs root or this group inside net.ipv4.ping_group_range";
        }
    }

    // Triggers a command of the background menu. One that asks for a file gets `fileName` typed
    // into the file dialog's name field, then Enter.
    static void choose(QAction* action, const QString& fileName = {}) {
        bool fileDialogShown = false;
        if (!fileName.isEmpty()) {
            QTimer::singleShot(0, action, [&] {
                auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (files == nullptr) {
                    closeOpenPopupAndModal();
                    return;
                }
                fileDialogShown = true;
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name == nullptr) {
                    files->reject();
                    return;
                }
                name->setText(fileName);
                QTest::keyClick(name, Qt::Key_Return);
                if (files->isVisible()) {
                    files->reject();
                }
            });
        }
        action->trigger();
        if (!fileName.isEmpty()) {
            EXPECT_TRUE(fileDialogShown) << action->text().toStdString() << " asked for no file";
        }
    }

    static bool waitForRows(const std::filesystem::path& path, std::size_t rows) {
        return QTest::qWaitFor([&] { return RecordedCsv::read(path).rows.size() >= rows; }, RunTimeoutMs);
    }

    std::filesystem::path folder;
};

// The command line's counted run on file: a header and one row per counted result, each row
// telling what the window counted and plotted, at the wall-clock time of its send.
TEST_F(RecordingDialogTest, CountedRunFromTheCommandLineIsRecordedCompletely) {
    requireIcmp();
    const std::int64_t before = utcNowMilliseconds();
    const QString file = pathOf("r.csv");
    CVardeloDlg dialog({"-n", "40", "-i", "20", "-o", file, "127.0.0.1"});
    showAndActivate(dialog);
    ASSERT_TRUE(dialog.runExists());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.runExists(); }, RunTimeoutMs));
    ASSERT_EQ(labelText(dialog, "statusLabel"), " Stopped");
    // The file is flushed when the run ends, without waiting for the writer's period.
    ASSERT_TRUE(waitForRows(file.toStdString(), 40));
    const std::int64_t after = utcNowMilliseconds();

    const RecordedCsv csv = RecordedCsv::read(file.toStdString());
    EXPECT_TRUE(csv.wellFormed);
    EXPECT_EQ(csv.header, "seq,sent_utc,run_ms,rtt_ms,result,host,address");
    ASSERT_EQ(csv.rows.size(), 40u);
    const SampleSeries& series = dialog.sampleSeries();
    ASSERT_EQ(series.sampleCount, 40);
    std::vector<std::int64_t> spacings;
    for (int index = 0; index < 40; ++index) {
        SCOPED_TRACE("row " + std::to_string(index));
        const RecordedCsv::Row& row = csv.rows[static_cast<std::size_t>(index)];
        EXPECT_EQ(row.seq, index + 1);
        EXPECT_EQ(row.result, "reply");
        EXPECT_EQ(row.runMs, std::llround(series.sampleTimes[index] * 1000));
        ASSERT_EQ(row.rttMs.size(), row.rttMs.find('.') + 4) << row.rttMs << ": three decimals";
        // The microseconds the series holds, to the last digit, and the whole milliseconds.
        EXPECT_EQ(std::llround(std::stod(row.rttMs) * 1000), series.sampleMicroseconds[index]);
        EXPECT_EQ(std::lround(std::stod(row.rttMs)), std::lround(series.sampleValues[index]));
        const std::optional<std::int64_t> sent = RecordedCsv::utcMilliseconds(row.sentUtc);
        ASSERT_TRUE(sent.has_value()) << row.sentUtc;
        EXPECT_GE(*sent, before);
        EXPECT_LE(*sent, after);
        if (index > 0) {
            const RecordedCsv::Row& previous = csv.rows[static_cast<std::size_t>(index - 1)];
            // The wall clock of the sends runs with the run clock.
            EXPECT_EQ(*sent - *RecordedCsv::utcMilliseconds(previous.sentUtc), row.runMs - previous.runMs);
            spacings.push_back(row.runMs - previous.runMs);
        }
    }
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    EXPECT_EQ(spacings[spacings.size() / 2], 20) << "median spacing of the sends";
}

TEST_F(RecordingDialogTest, FileThatCannotBeOpenedKeepsTheRunFromStarting) {
    CVardeloDlg dialog({"-n", "5", "-o", "/proc/x.csv", "127.0.0.1"});
    showAndActivate(dialog);
    EXPECT_FALSE(dialog.runExists());
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Cannot write /proc/x.csv");
    EXPECT_FALSE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());
    EXPECT_EQ(dialog.windowTitle(), "Kestrane Vardelo");
    EXPECT_TRUE(dialog.actions().recordToFile->isChecked()) << "the file stays named for the next Start";

    // Unchecking the item lets the next Start run without a recording.
    choose(dialog.actions().recordToFile);
    EXPECT_TRUE(dialog.recordFile().isEmpty());
    EXPECT_FALSE(dialog.actions().recordToFile->isChecked());
    if (canSendIcmp()) {
        QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
        EXPECT_TRUE(dialog.runExists());
    }
}

TEST_F(RecordingDialogTest, WriteErrorDuringTheRunIsShownAndTheRunGoesOn) {
    requireIcmp();
    CVardeloDlg dialog({"-n", "100000", "-i", "20", "-o", "/dev/full", "127.0.0.1"});
    showAndActivate(dialog);
    ASSERT_TRUE(dialog.runExists());
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "statusLabel") == " Cannot write /dev/full"; },
                                RunTimeoutMs))
        << labelText(dialog, "statusLabel").toStdString();
    EXPECT_TRUE(dialog.runExists());
    EXPECT_TRUE(dialog.recordFile().isEmpty());
    const std::int32_t counted = dialog.statistics().sentCount;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= counted + 10; }, RunTimeoutMs));
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Cannot write /dev/full");
    dialog.OnStop();
}

// Chosen while a run goes on, the file gets the run's results from the next one on; unchecking
// the item ends the recording with everything recorded so far in the file.
TEST_F(RecordingDialogTest, RecordToFileFromTheMenuJoinsTheRunGoingOn) {
    requireIcmp();
    CVardeloDlg dialog({"-i", "20", "127.0.0.1"});
    showAndActivate(dialog);
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= 5; }, RunTimeoutMs));

    const QString file = pathOf("joined.csv");
    const std::int32_t countedBefore = dialog.statistics().sentCount;
    choose(dialog.actions().recordToFile, file);
    EXPECT_EQ(dialog.recordFile(), file);
    EXPECT_TRUE(dialog.actions().recordToFile->isChecked());
    const std::int32_t countedWhenChosen = dialog.statistics().sentCount;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount >= countedWhenChosen + 20; },
                                RunTimeoutMs));

    choose(dialog.actions().recordToFile);
    const std::int32_t countedAtTheEnd = dialog.statistics().sentCount;
    EXPECT_TRUE(dialog.runExists()) << "the run goes on";
    EXPECT_FALSE(dialog.actions().recordToFile->isChecked());

    const RecordedCsv csv = RecordedCsv::read(file.toStdString());
    EXPECT_TRUE(csv.wellFormed);
    EXPECT_EQ(csv.header, "seq,sent_utc,run_ms,rtt_ms,result,host,address");
    ASSERT_FALSE(csv.rows.empty());
    // The run went on while the file dialog was open: the recording starts with a later result.
    EXPECT_GT(csv.rows.front().seq, countedBefore);
    EXPECT_LE(csv.rows.front().seq, countedWhenChosen + 1);
    EXPECT_EQ(csv.rows.back().seq, countedAtTheEnd);
    for (std::size_t index = 1; index < csv.rows.size(); ++index) {
        EXPECT_EQ(csv.rows[index].seq, csv.rows[index - 1].seq + 1);
        EXPECT_GT(csv.rows[index].runMs, csv.rows[index - 1].runMs);
    }
    dialog.OnStop();
}

TEST_F(RecordingDialogTest, CaptionNamesTheHostFromStartToTheNextStart) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Kestrane Vardelo");

    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    // A name that cannot resolve ends its run by itself; the caption keeps naming it, as it was
    // resolved: without the blanks around it.
    host->setText(" no such host ");
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.windowTitle(), "no such host - Kestrane Vardelo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.runExists(); }, RunTimeoutMs));
    EXPECT_EQ(dialog.windowTitle(), "no such host - Kestrane Vardelo");
    QTest::mouseClick(controlOf<QPushButton>(dialog, "stopButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.windowTitle(), "no such host - Kestrane Vardelo");

    // Start without a host clears what the window showed, the caption's host with it.
    host->clear();
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Please enter target hostname");
    EXPECT_EQ(dialog.windowTitle(), "Kestrane Vardelo");
}

// Results handed over without a run behind them (no wall clock known): every kind of result,
// more of them than the series can hold, so that only the newest samples are exported.
TEST_F(RecordingDialogTest, ExportWritesTheSamplesHeldWithTheirKinds) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    constexpr int Results = SampleSeries::Capacity + 2600;
    const auto codeOf = [](int index) {
        switch (index % 7) {
        case 3:
            return ResultCode::TimedOut;
        case 5:
            return ResultCode::Failed;
        default:
            return index % 50;
        }
    };
    for (int next = 0; next < Results;) {
        const int batchEnd = std::min(next + 9000, Results);
        for (; next < batchEnd; ++next) {
            const std::int32_t code = codeOf(next);
            dialog.pingRun().OnPingResult({next * 10, code, code >= 0 ? code * 1000 + next % 500 : -1});
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount == batchEnd; }, RunTimeoutMs));
    }
    const SampleSeries& series = dialog.sampleSeries();
    ASSERT_LT(series.sampleCount, Results) << "the series dropped its oldest samples";

    const QString file = pathOf("samples.csv");
    choose(dialog.actions().exportSamples, file);
    const RecordedCsv csv = RecordedCsv::read(file.toStdString());
    EXPECT_TRUE(csv.wellFormed);
    EXPECT_EQ(csv.header, "seq,sent_utc,run_ms,rtt_ms,result");
    ASSERT_EQ(csv.rows.size(), static_cast<std::size_t>(series.sampleCount));
    const int firstIndex = Results - series.sampleCount;
    for (int held = 0; held < series.sampleCount; ++held) {
        const RecordedCsv::Row& row = csv.rows[static_cast<std::size_t>(held)];
        const int index = firstIndex + held;
        const std::int32_t code = codeOf(index);
        const bool matches = row.seq == index + 1 &&
                             row.runMs == std::llround(series.sampleTimes[held] * 1000) &&
                             row.sentUtc.empty() &&
                             row.result == (code >= 0                      ? "reply"
                                            : code == ResultCode::TimedOut ? "timeout"
                                                                           : "failed") &&
                             row.rttMs == (code >= 0 ? rttText(code * 1000 + index % 500) : "");
        if (!matches) {
            ADD_FAILURE() << "held sample " << held << ": " << row.seq << "," << row.sentUtc << ","
                          << row.runMs << "," << row.rttMs << "," << row.result;
            break;
        }
    }
}

// The chart image is the control as shown, in a PNG file and on the clipboard alike.
TEST_F(RecordingDialogTest, ChartImageGoesToAFileAndTheClipboard) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    for (int index = 0; index < 300; ++index) {
        const std::int32_t code = index % 20 == 7 ? ResultCode::TimedOut : 10 + index % 13;
        dialog.pingRun().OnPingResult({index * 100, code, code >= 0 ? code * 1000 : -1});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statistics().sentCount == 300; }, RunTimeoutMs));
    auto* viewer = controlOf<CChartViewer>(dialog, "chartViewer");
    ASSERT_NE(viewer, nullptr);
    // Let the viewer carry out the redraw the last tick asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->chartNeedsRedraw(); }, StateLimitMs));
    const QImage shown = viewer->grab().toImage().convertToFormat(QImage::Format_ARGB32);

    const QString file = pathOf("chart.png");
    choose(dialog.actions().saveChartImage, file);
    QImage saved;
    ASSERT_TRUE(saved.load(file, "PNG")) << "no PNG at " << file.toStdString();
    EXPECT_EQ(saved.size(), viewer->size() * viewer->devicePixelRatio());
    EXPECT_EQ(saved.convertToFormat(QImage::Format_ARGB32), shown);
    EXPECT_GT(saved.convertToFormat(QImage::Format_ARGB32)
                  .pixelColor(saved.width() / 2, saved.height() / 2)
                  .alpha(),
              0);

    QGuiApplication::clipboard()->clear();
    choose(dialog.actions().copyChart);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32), shown);

    EXPECT_FALSE(ChartExport::saveChartImage(*viewer, QStringLiteral("/proc/x.png")));
    EXPECT_FALSE(ChartExport::saveSamples({}, pathOf("missing/samples.csv")));
}

} // namespace
