#include "DialogTestSupport.h"
#include "chart/render/XYChart.h"
#include "chart/viewer/CChartViewer.h"
#include "ui/SpanStatisticsBox.h"

#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

// A stretch of the chart chosen with Shift and a drag shows its statistics in a box of its own; a
// drag without Shift scrolls, as before. Driven with real mouse events on a run against loopback.
namespace {

constexpr int RunTimeoutMs = 15000;
constexpr int Samples = 300;

TEST(SpanSelection, ShiftAndADragShowTheStretchsStatistics) {
    if (!canSendIcmp()) {
        GTEST_SKIP() << "needs root or this group inside net.ipv4.ping_group_range";
    }
    CVardeloDlg dialog(QStringList{"-i", "10", "-n", QString::number(Samples), "127.0.0.1"});
    showAndActivate(dialog);
    auto* chart = controlOf<CChartViewer>(dialog, "chartViewer");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return labelText(dialog, "statusLabel") == " Stopped"; }, RunTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chart->chartNeedsRedraw(); }, StateLimitMs));
    const XYChart* drawn = chart->currentChart();
    ASSERT_NE(drawn, nullptr);
    // From the pixel of the 50th sample to that of the 250th.
    const SampleSeries& series = dialog.sampleSeries();
    const int left = drawn->pixelXOfValue(series.sampleTimes[50]);
    const int right = drawn->pixelXOfValue(series.sampleTimes[250]);
    ASSERT_GT(right - left, 20);
    const int y = (drawn->plotAreaTop() + drawn->plotAreaBottom()) / 2;
    const double from = drawn->xAxis().valueAt(left);
    const double to = drawn->xAxis().valueAt(right + 1);
    const auto sentBetween = [&] {
        int count = 0;
        for (int index = 0; index < series.sampleCount; ++index) {
            count += series.sampleTimes[index] >= from && series.sampleTimes[index] < to;
        }
        return count;
    }();

    QTest::mousePress(chart, Qt::LeftButton, Qt::ShiftModifier, QPoint(left, y));
    for (int x = left + 5; x <= right; x += 5) {
        QTest::mouseMove(chart, QPoint(x, y), 15);
    }
    QTest::mouseMove(chart, QPoint(right, y), 15);
    QTest::mouseRelease(chart, Qt::LeftButton, Qt::ShiftModifier, QPoint(right, y), 15);

    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (box = dialog.findChild<QMessageBox*>(SpanStatisticsBox::ObjectName)) != nullptr; },
        StateLimitMs))
        << "no statistics box after Shift and a drag";
    EXPECT_TRUE(box->windowTitle().startsWith(QStringLiteral("Statistics of ")));
    const QString text = box->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Sent: %1\nLost: 0 (0.00%)\nMin: ").arg(sentBetween)))
        << text.toStdString();
    for (const char* line : {"\nAvg: ", "\nMax: ", "\np50: ", "\np95: ", "\np99: "}) {
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
    }
    EXPECT_GT(sentBetween, 150);
    EXPECT_LT(sentBetween, 250);
    // The view stayed where it was: Shift turns the drag from scrolling into selecting.
    EXPECT_EQ(chart->currentChart()->xAxis().valueAt(left), from);

    QPushButton* copy = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Copy")) {
            copy = qobject_cast<QPushButton*>(button);
        }
    }
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_TRUE(box->isVisible()) << "copying leaves the box open";
    box->close();
}

} // namespace
