#include "DialogTestSupport.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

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
    const char* name;           // for a combo box, its caption: on Linux a combo box's name is its value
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

} // namespace
