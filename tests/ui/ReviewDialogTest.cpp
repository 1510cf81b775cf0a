#include "DialogTestSupport.h"
#include "RecordedCsv.h"
#include "ui/DialogActions.h"
#include "ui/RecordingOpener.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Reviewing a recording in the window, and a recording the window shows while it is written.
namespace {

constexpr int RunTimeoutMs = 20000;

class ReviewDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("vardelo-review-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        closeOpenPopupAndModal();
        std::filesystem::remove_all(folder);
    }

    QString write(const char* name, const std::string& text) const {
        std::ofstream(folder / name, std::ios::binary) << text;
        return QString::fromStdString((folder / name).string());
    }

    static void waitForOpen(CVardeloDlg& dialog) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.recordingOpener().busy(); }, RunTimeoutMs));
    }

    std::filesystem::path folder;
};

const std::string Recording = "seq,sent_utc,run_ms,rtt_ms,result,host,address\r\n"
                              "1,2026-12-13T17:20:12.345Z,0,12.345,reply,gateway,192.0.2.1\r\n"
                              "2,2026-12-13T17:20:12.445Z,100,,timeout,gateway,192.0.2.1\r\n"
                              "3,2026-12-13T17:20:12.545Z,200,3.000,reply,gateway,192.0.2.1\r\n";

// Opened from the menu's entry and from the command line alike: the title names the file, the
// status line says it is reviewed, the labels count its rows and the host field holds its host.
TEST_F(ReviewDialogTest, ARecordingIsShownWithItsFileAndHost) {
    const QString file = write("day.csv", Recording);
    CVardeloDlg dialog({"-r", file});
    showAndActivate(dialog);
    waitForOpen(dialog);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Reviewing " + file);
    EXPECT_EQ(dialog.windowTitle(), file + " - Kestrane Vardelo");
    EXPECT_EQ(controlOf<QLineEdit>(dialog, "hostEdit")->text(), "gateway");
    EXPECT_EQ(labelText(dialog, "sentLabel"), " 3");
    EXPECT_EQ(labelText(dialog, "timeoutLabel"), " 1 (33.33%)");
    EXPECT_EQ(labelText(dialog, "minLabel"), " 3");
    EXPECT_EQ(labelText(dialog, "maxLabel"), " 12");
    EXPECT_FALSE(dialog.runExists());
    EXPECT_TRUE(dialog.actions().menu->actions().contains(dialog.actions().openRecording));
    EXPECT_EQ(dialog.actions().openRecording->text(), "Open Recording...");
}

// A bad file is refused with its line and what is wrong there; what the window showed stays.
TEST_F(ReviewDialogTest, ABadFileIsRefusedAndTheWindowKeepsWhatItShowed) {
    const QString good = write("good.csv", Recording);
    CVardeloDlg dialog({"-r", good});
    showAndActivate(dialog);
    waitForOpen(dialog);
    const QString bad = write("bad.csv", "seq,run_ms,rtt_ms,result\n1,0,1.0,reply\n1,0,1.0,reply\n");
    dialog.openRecording(bad);
    waitForOpen(dialog);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Cannot read " + bad + ": line 3: seq 1 twice");
    EXPECT_EQ(labelText(dialog, "sentLabel"), " 3");
    EXPECT_EQ(dialog.statistics().sentCount, 3);
    EXPECT_EQ(dialog.sampleSeries().sampleCount, 3);

    const QString missing = QString::fromStdString((folder / "missing.csv").string());
    dialog.openRecording(missing);
    waitForOpen(dialog);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Cannot read " + missing + ": " + std::strerror(ENOENT));
    EXPECT_EQ(dialog.statistics().sentCount, 3);
}

// Cancel in the progress dialog: nothing of the file is shown, and the window is as it was.
TEST_F(ReviewDialogTest, CancellingLeavesTheWindowAsItWas) {
    std::string big = "seq,run_ms,rtt_ms,result\r\n";
    for (int row = 1; row <= 200000; ++row) {
        big += std::to_string(row) + "," + std::to_string(row * 10) + ",1.000,reply\r\n";
    }
    const QString file = write("big.csv", big);
    CVardeloDlg dialog;
    showAndActivate(dialog);
    const QString titleBefore = dialog.windowTitle();
    dialog.openRecording(file);
    QProgressDialog* progress = dialog.recordingOpener().progressDialog();
    ASSERT_NE(progress, nullptr);
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
    EXPECT_FALSE(dialog.recordingOpener().busy());
    QApplication::processEvents();
    EXPECT_EQ(dialog.statistics().sentCount, 0);
    EXPECT_EQ(dialog.sampleSeries().sampleCount, 0);
    EXPECT_EQ(dialog.windowTitle(), titleBefore);
    EXPECT_EQ(labelText(dialog, "statusLabel"), "");
}

// The disk fills up in the middle of a run: a small tmpfs, mounted in a mount namespace of this
// test's own. The run goes on; when it has ended the status line says " Stopped" and the marker
// beside it still names the file that failed; the file ends on a whole row.
TEST_F(ReviewDialogTest, DiskFullMidRunStaysShownAfterTheRunAndTheFileEndsOnAWholeRow) {
    if (!canSendIcmp() || geteuid() != 0) {
        GTEST_SKIP() << "needs root, to mount a small file system and to ping";
    }
    if (unshare(CLONE_NEWNS) != 0) {
        GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    }
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(mount("vardelo-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k"), 0)
        << std::strerror(errno);
    struct Unmount {
        const std::filesystem::path& at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder};
    const std::filesystem::path path = folder / "r.csv";
    const QString file = QString::fromStdString(path.string());

    // About 80 bytes a row: 8 KiB hold about a hundred of the 300 rows.
    CVardeloDlg dialog({"-n", "300", "-i", "10", "-o", file, "127.0.0.1"});
    showAndActivate(dialog);
    ASSERT_TRUE(dialog.runExists());
    auto* marker = controlOf<QLabel>(dialog, "recordingMarker");
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return marker->isVisible(); }, RunTimeoutMs));
    EXPECT_EQ(marker->toolTip(), "Recording to " + file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.runExists(); }, RunTimeoutMs));
    EXPECT_EQ(dialog.statistics().sentCount, 300) << "the run went on";
    // The last writes are put in the file after the run's end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker->toolTip() == "Cannot write " + file; }, RunTimeoutMs));
    EXPECT_TRUE(marker->isVisible());
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Stopped");

    const RecordedCsv csv = RecordedCsv::read(path);
    EXPECT_TRUE(csv.wellFormed) << "the file does not end on a whole row";
    EXPECT_GT(csv.rows.size(), 10u);
    EXPECT_LT(csv.rows.size(), 300u);

    // The next Start forgets it.
    std::filesystem::remove(path);
    dialog.pingRun().setRecordFile({});
    dialog.OnStart();
    EXPECT_FALSE(marker->isVisible());
    dialog.OnStop();
}

} // namespace
