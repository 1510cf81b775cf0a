#include "DialogTestSupport.h"
#include "ui/DialogActions.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>
#include <algorithm>
#include <linux/capability.h>
#include <map>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

// A run that may open no ICMP socket at all: in a fresh network namespace ping_group_range is
// closed ("1 0"), so the datagram socket is refused, and without CAP_NET_RAW so is the raw one.
// Both changes apply to the calling thread and the threads it starts later, which is why this
// test lives in a binary of its own.
namespace {

// Counts the timer events a widget receives, for each timer: the window's refresh timer is the one
// that repeats, so its count is the number of ticks the window has taken since.
class TickCounter : public QObject {
public:
    explicit TickCounter(QObject& watched) { watched.installEventFilter(this); }
    int ticks() const {
        int most = 0;
        for (const auto& [timer, count] : counts_) {
            most = std::max(most, count);
        }
        return most;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            ++counts_[static_cast<QTimerEvent*>(event)->timerId()];
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::map<int, int> counts_;
};

bool dropNetRawCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    const unsigned word = CAP_NET_RAW / 32;
    const unsigned bit = 1u << (CAP_NET_RAW % 32);
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(NoPermission, RunEndsLikeAFailedResolutionWithAHint) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to enter a private network namespace";
    }
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "unshare(CLONE_NEWNET) failed";
    ASSERT_TRUE(dropNetRawCapability());

    CVardeloDlg dialog({"-i", "10", "127.0.0.1"});
    showAndActivate(dialog);
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return labelText(dialog, "statusLabel") == " No permission to send ICMP"; }, 10000))
        << labelText(dialog, "statusLabel").toStdString();
    EXPECT_FALSE(dialog.runExists());
    EXPECT_FALSE(controlOf<QLineEdit>(dialog, "hostEdit")->isReadOnly());
    // Later ticks take nothing more from the refused run: three of them, counted as they come.
    const TickCounter counter(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.ticks() >= 3; }, StateLimitMs))
        << "three refresh ticks after the refusal; saw " << counter.ticks();
    EXPECT_EQ(dialog.statistics().sentCount, 0);
    EXPECT_EQ(labelText(dialog, "sentLabel"), "");
    EXPECT_EQ(labelText(dialog, "statusLabel"), " No permission to send ICMP");

    // The hint names both cures as commands, the helper by the path the program looks for it at.
    const QLabel* status = controlOf<QLabel>(dialog, "statusLabel");
    const QStringList lines = status->toolTip().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << status->toolTip().toStdString();
    EXPECT_TRUE(lines[1].startsWith("sudo setcap cap_net_raw+ep /")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("/vardelo-icmp-helper")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"");
    // The same two commands can be copied from the background menu, without hovering.
    QAction* copyFix = dialog.actions().copyPermissionFix;
    ASSERT_TRUE(copyFix->isVisible());
    QGuiApplication::clipboard()->clear();
    copyFix->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines[1] + QLatin1Char('\n') + lines[2]);
    // It goes with the refusal: the next run's status carries none.
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Resolving IP address ...");
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_FALSE(copyFix->isVisible());
}

} // namespace
