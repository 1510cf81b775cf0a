#include "DialogTestSupport.h"
#include "chart/roundtrip/RoundTripChart.h"
#include "chart/viewer/CChartViewer.h"
#include "ui/ChartAccessibility.h"
#include "ui/RunDisplay.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>

// What assistive technology sees of the window, through Qt's accessibility interfaces: the same
// interfaces the desktop's accessibility bridge reads. The bridge learns of a change through Qt's
// update events, which Qt sends whenever an accessible name or description changes; the offscreen
// platform has no bridge to send them to, so these tests read the names and descriptions after
// each change.
namespace {

QAccessibleInterface* accessibleOf(const QWidget& dialog, const char* name) {
    QWidget* widget = controlOf<QWidget>(dialog, name);
    return widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

// The caption that labels a control, as a screen reader finds it through the control's relations.
QString captionOf(QAccessibleInterface& accessible) {
    for (const auto& [other, relation] : accessible.relations(QAccessible::Label)) {
        return other->text(QAccessible::Name);
    }
    return {};
}

struct ControlCase {
    const char* control;
    QAccessible::Role role;
    const char* name;
    const char* descriptionHas; // a word the description must hold, or null
};

// Every control of the window, with what a screen reader says it is.
const ControlCase controlCases[] = {
    {"hostEdit", QAccessible::EditableText, "Host", "host"},
    {"startButton", QAccessible::Button, "Start", "Start Ping"},
    {"stopButton", QAccessible::Button, "Stop", "Stop Ping"},
    {"intervalCombo", QAccessible::ComboBox, "Interval (ms)", "milliseconds"},
    {"packetSizeCombo", QAccessible::ComboBox, "Packet Size", "bytes"},
    {"sentLabel", QAccessible::StaticText, "Sent", "requests"},
    {"timeoutLabel", QAccessible::StaticText, "Timeout", "percent"},
    {"minLabel", QAccessible::StaticText, "Minimum", "milliseconds"},
    {"avgLabel", QAccessible::StaticText, "Average", "milliseconds"},
    {"maxLabel", QAccessible::StaticText, "Maximum", "milliseconds"},
    {"statusLabel", QAccessible::StaticText, "Status", nullptr},
    {"chartScrollBar", QAccessible::ScrollBar, "Chart position", "scrolls"},
    {"chartViewer", QAccessible::Chart, "Round-trip time chart", nullptr},
};

TEST(Accessibility, EveryControlHasARoleAndAName) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    for (const ControlCase& row : controlCases) {
        SCOPED_TRACE(row.control);
        QAccessibleInterface* accessible = accessibleOf(dialog, row.control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), row.role);
        // On Linux Qt names a combo box by its text and ties the caption to it as its label; the
        // focus, and so what is spoken, is in its line edit (see the test below).
        const bool namedByCaption = row.role == QAccessible::ComboBox;
        EXPECT_EQ(namedByCaption ? captionOf(*accessible) : accessible->text(QAccessible::Name), row.name);
        if (row.descriptionHas != nullptr) {
            EXPECT_TRUE(accessible->text(QAccessible::Description).contains(row.descriptionHas))
                << accessible->text(QAccessible::Description).toStdString();
        }
    }
}

// A caption is tied to the field it names: the field reports the caption as its label.
TEST(Accessibility, CaptionsLabelTheirFields) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    const std::pair<const char*, const char*> pairs[] = {
        {"intervalCaption", "intervalCombo"}, {"packetSizeCaption", "packetSizeCombo"},
        {"sentCaption", "sentLabel"},         {"timeoutCaption", "timeoutLabel"},
        {"minCaption", "minLabel"},           {"avgCaption", "avgLabel"},
        {"maxCaption", "maxLabel"},
    };
    for (const auto& [caption, field] : pairs) {
        SCOPED_TRACE(field);
        QAccessibleInterface* captionAccessible = accessibleOf(dialog, caption);
        bool labelled = false;
        for (const auto& [other, relation] : accessibleOf(dialog, field)->relations(QAccessible::Label)) {
            labelled = labelled || other == captionAccessible;
        }
        EXPECT_TRUE(labelled);
    }
}

// The status line and the statistics are named by what they are and what they show, so the name
// changes, and is reported, with every change of text.
TEST(Accessibility, StatusLineAndValuesAreNamedWithWhatTheyShow) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    QAccessibleInterface* status = accessibleOf(dialog, "statusLabel");
    dialog.OnStart(); // the host field is empty: the status line asks for a host
    EXPECT_EQ(status->text(QAccessible::Name), "Status: Please enter target hostname");
    dialog.OnStop();
    EXPECT_EQ(status->text(QAccessible::Name), "Status: Stopped");

    for (const auto& [sendTime, code] : {std::pair{0, 12}, {1000, -1}, {2000, 15}}) {
        dialog.pingRun().OnPingResult({sendTime, code, code >= 0 ? code * 1000 : -1});
    }
    const std::pair<const char*, const char*> values[] = {{"sentLabel", "Sent: 3"},
                                                          {"timeoutLabel", "Timeout: 1 (33.33%)"},
                                                          {"minLabel", "Minimum: 12"},
                                                          {"avgLabel", "Average: 13.5"},
                                                          {"maxLabel", "Maximum: 15"}};
    EXPECT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "sentLabel") == " 3"; }, StateLimitMs));
    for (const auto& [name, spoken] : values) {
        SCOPED_TRACE(name);
        EXPECT_EQ(accessibleOf(dialog, name)->text(QAccessible::Name), spoken);
    }

    dialog.OnStart(); // empties everything again: the names are the captions alone
    EXPECT_EQ(accessibleOf(dialog, "sentLabel")->text(QAccessible::Name), "Sent");
    EXPECT_EQ(status->text(QAccessible::Name), "Status: Please enter target hostname");
}

// The chart tells what a sighted user reads off it: the span in view, the newest reply, the
// statistics of the replies in view and the timeout bands; and, when the user moves the cursor
// with the keyboard, the sample it lands on. Results go in as the worker hands them over.
TEST(Accessibility, ChartDescribesASmallRunWithATimeout) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* chart = controlOf<QWidget>(dialog, "chartViewer");
    for (const auto& [sendTime, code] : {std::pair{0, 12}, {1000, -1}, {2000, 15}, {3000, 20}}) {
        dialog.pingRun().OnPingResult({sendTime, code, code >= 0 ? code * 1000 : -1});
    }
    const QString summary = "Showing 00:00 to 01:00. Last reply 20 ms at 00:03.00. In view: minimum 12 ms, "
                            "average 15.7 ms, maximum 20 ms. 1 timeout band.";
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chart);
    // The summary follows the chart at most once every few seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return accessible->text(QAccessible::Description) == summary; }, 10000))
        << accessible->text(QAccessible::Description).toStdString();

    struct KeyCase {
        Qt::Key key;
        const char* cursor;
    };
    const KeyCase keys[] = {{Qt::Key_Left, "Cursor at 00:02.00: 15 ms"},
                            {Qt::Key_Left, "Cursor at 00:01.00: timeout"},
                            {Qt::Key_End, "Cursor at 00:03.00: 20 ms"},
                            {Qt::Key_Home, "Cursor at 00:00.00: 12 ms"},
                            {Qt::Key_Right, "Cursor at 00:01.00: timeout"}};
    chart->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(chart->hasFocus());
    for (const KeyCase& row : keys) {
        SCOPED_TRACE(row.cursor);
        QTest::keyClick(chart, row.key);
        EXPECT_EQ(accessible->text(QAccessible::Description), summary + " " + row.cursor + ".");
    }
}

// The boxes are told by their captions with the text as the value: on Linux Qt names a combo box
// by its text and ties the caption to it as its label, and the line edit inside, which would
// otherwise be named by nothing but the text in it, carries the caption as its name.
// With several targets the chart's description names each one, the selected one so, and the
// cursor's sample is followed by the others' values at its time.
TEST(Accessibility, ChartOfSeveralTargetsNamesThemAndTheirValuesAtTheCursor) {
    std::vector<double> times;
    std::vector<double> gw;
    std::vector<double> ispTimes;
    std::vector<double> isp;
    for (int t = 0; t <= 400; ++t) {
        times.push_back(t);
        gw.push_back(20.0 + t % 10);
        ispTimes.push_back(t + 0.25);
        isp.push_back(t == 400 ? SeriesView::NoValue : 16.0);
    }
    const SeriesView gwView{times.data(), gw.data(), int(gw.size())};
    const SeriesView ispView{ispTimes.data(), isp.data(), int(isp.size())};
    CChartViewer viewer;
    viewer.viewport().updateFullRange(0, 400);
    RoundTripChart chart;
    ChartAccessibility description(viewer, chart);
    const PlotSeries series[] = {
        {[&](double, double, int) { return gwView; }, 0, QStringLiteral("gw"), true},
        {[&](double, double, int) { return ispView; }, 1, QStringLiteral("isp"), false},
    };
    chart.drawChart(viewer, series, QSize(401, 200));
    description.chartDrawn();
    const ChartAccessibility::NamedSeries named[] = {{"gw", gwView, true}, {"isp", ispView, false}};
    description.updateSummary(named);
    description.describeCursor(gwView);
    const QString text = viewer.accessibleDescription();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Showing 00:00 to 06:40. gw, selected: Last reply 20 ms at "
                                               "06:40.00.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" isp: Last reply 16 ms at 06:39.25."))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Cursor at 06:40.00: 20 ms; isp timeout.")))
        << text.toStdString();
}

TEST(Accessibility, BoxesAreNamedByTheirCaptionsWithTheTextAsTheValue) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    const std::pair<const char*, const char*> boxes[] = {{"intervalCombo", "Interval (ms)"},
                                                         {"packetSizeCombo", "Packet Size"}};
    for (const auto& [name, caption] : boxes) {
        SCOPED_TRACE(name);
        auto* combo = controlOf<QComboBox>(dialog, name);
        combo->setEditText(QStringLiteral("250"));
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(combo);
        EXPECT_EQ(captionOf(*box), caption);
        EXPECT_EQ(box->text(QAccessible::Value), "250");
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(combo->lineEdit());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(QAccessible::Name), caption);
        EXPECT_EQ(edit->text(QAccessible::Value), "250");
    }
}

// Qt reports every call that changes an accessible name to the accessibility bridge, which the
// offscreen platform lacks; so these tests watch the names themselves, step by step.

// Stop shows Stopping and then Stopped in one handler; the name moves straight to Stopped, so a
// screen reader hears it once.
TEST(Accessibility, OneStopIsToldOnce) {
    QWidget window;
    QLineEdit host(&window);
    QLabel status(&window);
    QLabel sent(&window), timeout(&window), minimum(&window), maximum(&window), average(&window);
    CChartViewer chart(&window);
    RunDisplay display(window, {&host, &status, &sent, &timeout, &minimum, &maximum, &average}, chart, [] {});
    display.showStatus(RunStatus::pinging(IpAddress::fromV4({127, 0, 0, 1})));
    const QString pinging = status.accessibleName();
    ASSERT_TRUE(pinging.startsWith("Status: Pinging")) << pinging.toStdString();

    display.showStatus(RunStatus::of(RunStatus::Kind::Stopping));
    EXPECT_EQ(status.text(), " Stopping ...");
    EXPECT_EQ(status.accessibleName(), pinging) << "Stopping is shown, not told";
    display.showStatus(RunStatus::of(RunStatus::Kind::Stopped));
    EXPECT_EQ(status.accessibleName(), "Status: Stopped");
}

// Sent changes with every tick of a run; its name follows at most once every three seconds, and
// the newest count is told in the end. The first count of a run is told at once.
TEST(Accessibility, ValueChangingEveryTickIsToldAtMostEveryThreeSeconds) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* sent = controlOf<QLabel>(dialog, "sentLabel");
    struct NameChange {
        QString name;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<NameChange> changes;
    const auto watch = [&] {
        if (changes.empty() || changes.back().name != sent->accessibleName()) {
            changes.push_back({sent->accessibleName(), std::chrono::steady_clock::now()});
        }
    };
    watch();
    constexpr int Results = 10;
    for (int k = 1; k <= Results; ++k) {
        dialog.pingRun().OnPingResult({k * 100, 12, 12000});
        const QString shown = QStringLiteral(" %1").arg(k);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                watch();
                return sent->text() == shown;
            },
            5000))
            << k;
        watch();
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            watch();
            return sent->accessibleName() == "Sent: 10";
        },
        10000))
        << sent->accessibleName().toStdString();
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[0].name, "Sent");
    EXPECT_EQ(changes[1].name, "Sent: 1");
    for (std::size_t index = 2; index < changes.size(); ++index) {
        SCOPED_TRACE(changes[index].name.toStdString());
        EXPECT_GE(changes[index].at - changes[index - 1].at, std::chrono::milliseconds(2900));
    }
}

} // namespace
