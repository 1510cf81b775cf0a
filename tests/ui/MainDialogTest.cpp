#include "DialogTestSupport.h"
#include "chart/render/XYChart.h"
#include "chart/viewer/CChartViewer.h"
#include "ui/CAboutDlg.h"
#include "ui/DialogActions.h"
#include "ui/DialogBuilder.h"
#include "ui/DialogTemplate.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

QStringList itemsOf(const QComboBox& combo) {
    QStringList items;
    for (int index = 0; index < combo.count(); ++index) {
        items << combo.itemText(index);
    }
    return items;
}

TEST(MainDialog, StartsWithTheTemplateAndEmptyValues) {
    CVardeloDlg dialog;
    showAndActivate(dialog);

    EXPECT_EQ(dialog.windowTitle(), "Kestrane Vardelo");
    EXPECT_FALSE(dialog.windowIcon().isNull());
    for (const char* name :
         {"sentLabel", "timeoutLabel", "minLabel", "avgLabel", "maxLabel", "statusLabel"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(labelText(dialog, name), "");
        EXPECT_EQ(controlOf<QLabel>(dialog, name)->frameShadow(), QFrame::Sunken);
    }
    const std::pair<const char*, const char*> captions[] = {{"intervalCaption", "Interval (ms)"},
                                                            {"packetSizeCaption", "Packet Size"},
                                                            {"minCaption", "Min"},
                                                            {"avgCaption", "Avg"},
                                                            {"maxCaption", "Max"},
                                                            {"sentCaption", "Sent"},
                                                            {"timeoutCaption", "Timeout"}};
    for (const auto& [name, text] : captions) {
        SCOPED_TRACE(name);
        EXPECT_EQ(labelText(dialog, name), text);
    }

    auto* interval = controlOf<QComboBox>(dialog, "intervalCombo");
    auto* packetSize = controlOf<QComboBox>(dialog, "packetSizeCombo");
    EXPECT_EQ(itemsOf(*interval),
              QStringList({"10", "20", "50", "100", "200", "500", "1000", "2000", "5000"}));
    EXPECT_EQ(itemsOf(*packetSize), QStringList({"32", "64", "128", "256", "512", "1024", "2048", "4096",
                                                 "8192", "16384", "32768", "65500"}));
    EXPECT_EQ(interval->currentText(), "100");
    EXPECT_EQ(packetSize->currentText(), "32");

    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    EXPECT_EQ(host->text(), "");
    EXPECT_EQ(QApplication::focusWidget(), host);
    EXPECT_FALSE(host->isReadOnly());

    for (const auto& [name, tip] :
         {std::pair{"startButton", "Start Ping"}, std::pair{"stopButton", "Stop Ping"}}) {
        SCOPED_TRACE(name);
        auto* button = controlOf<QPushButton>(dialog, name);
        EXPECT_EQ(button->toolTip(), tip);
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->icon().pixmap(16, 16).isNull());
    }

    // The desktop's general font everywhere, at its own size: the layout grows to it instead.
    const QFont messageFont = QApplication::font();
    const QFont dialogFont = controlOf<QWidget>(dialog, "hostEdit")->font();
    EXPECT_EQ(dialogFont.family(), messageFont.family());
    EXPECT_EQ(dialogFont.pointSizeF(), messageFont.pointSizeF());
    for (const ControlTemplate& control : DialogTemplates::mainDialog().controls) {
        SCOPED_TRACE(control.objectName);
        const QWidget* widget = controlOf<QWidget>(dialog, control.objectName);
        EXPECT_EQ(widget->font(), dialogFont);
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(QString::fromUtf8(control.text)),
                      label->contentsRect().width());
        }
    }
}

// One notch of the wheel over the plot narrows the view's span by a factor of 1.1; one back
// widens it again.
TEST(MainDialog, OneWheelNotchOverTheChartZoomsByATenth) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* chart = controlOf<CChartViewer>(dialog, "chartViewer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->currentChart() != nullptr; }, StateLimitMs));
    chart->viewport().setViewportLeft(0.25);
    chart->viewport().setViewportWidth(0.5);
    const QPoint middle = chart->rect().center();
    for (const auto& [delta, width] : {std::pair{120, 0.5 / 1.1}, std::pair{-120, 0.5}}) {
        SCOPED_TRACE(delta);
        QWheelEvent notch(middle, chart->mapToGlobal(middle), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &notch);
        EXPECT_NEAR(chart->viewport().viewportWidth(), width, 1e-12);
    }
}

// The host from the command line gets the focus as the program gives it, not as Tab would: the
// caret is in the field and nothing is selected, also while the run has the field locked.
TEST(MainDialog, HostFromTheCommandLineHasTheFocusWithNothingSelected) {
    CVardeloDlg dialog({"far.invalid"});
    showAndActivate(dialog);
    auto* host = controlOf<QLineEdit>(dialog, "hostEdit");
    EXPECT_EQ(QApplication::focusWidget(), host);
    EXPECT_EQ(host->text(), "far.invalid");
    EXPECT_FALSE(host->hasSelectedText()) << host->selectedText().toStdString();
}

// The desktop's general font for the length of a test; the one before it afterwards.
class GeneralFont {
public:
    explicit GeneralFont(const QFont& font) : previous_(QApplication::font()) { QApplication::setFont(font); }
    ~GeneralFont() { QApplication::setFont(previous_); }
    GeneralFont(const GeneralFont&) = delete;
    GeneralFont& operator=(const GeneralFont&) = delete;

private:
    QFont previous_;
};

// Pixel places with DejaVu Sans of 12 pixels (9 points at 96 dpi), worked out by hand from the
// template's dialog units. Its base is 7 x 14: the 52 letters take 361 pixels, (361 / 26 + 1) / 2
// is 7, and a line is 14 high. Its digits are wider than its average letter, so " 999999 (99.99%)"
// does not fit the Timeout field's 64 units at 7 / 4 pixels each: the base widens by 2 % five times,
// to 7 x 1.02^5 = 7.7286. Then x = units * 7.7286 / 4 and y = units * 14 / 8, edges rounded half up.
TEST(MainDialog, PlacesControlsAtTheirTemplatePositions) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    if (QFontInfo(font).family() != "DejaVu Sans") {
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    const GeneralFont general(font);
    CVardeloDlg dialog;
    showAndActivate(dialog);

    EXPECT_EQ(dialog.size(), QSize(898, 396));
    const std::pair<const char*, QRect> places[] = {
        {"startButton", {284, 7, 33, 25}},   {"stopButton", {319, 7, 33, 25}},
        {"hostEdit", {10, 9, 272, 23}},      {"statusLabel", {10, 39, 342, 22}},
        {"intervalCombo", {468, 9, 88, 21}}, {"timeoutLabel", {767, 11, 124, 21}},
        {"maxLabel", {848, 39, 43, 21}},     {"chartScrollBar", {0, 376, 898, 20}},
    };
    for (const auto& [name, rect] : places) {
        SCOPED_TRACE(name);
        EXPECT_EQ(controlOf<QWidget>(dialog, name)->geometry(), rect);
    }
    EXPECT_EQ(controlOf<QWidget>(dialog, "chartViewer")->pos(), QPoint(0, 68));
}

// Every label's widest text fits its room in the three sans fonts of the desktop, at 9, 10 and 11
// points, at 100, 150 and 200 %: the font is never made smaller, the layout grows instead.
struct FontCase {
    const char* family;
    int points;
    double scale;
};

void PrintTo(const FontCase& row, std::ostream* out) {
    *out << row.family << " " << row.points << " pt at " << row.scale * 100 << " %";
}

class LabelTextsFit : public testing::TestWithParam<FontCase> {};

TEST_P(LabelTextsFit, AtEveryFontAndScale) {
    const FontCase& row = GetParam();
    QFont font(QString::fromUtf8(row.family));
    // A scale of the desktop makes each point more pixels: 96 dpi times the scale.
    font.setPixelSize(static_cast<int>(std::lround(row.points * 96.0 / 72.0 * row.scale)));
    if (QFontInfo(font).family() != QString::fromUtf8(row.family)) {
        GTEST_SKIP() << row.family << " is not installed";
    }
    const GeneralFont general(font);
    CVardeloDlg dialog;
    dialog.show();
    for (const ControlTemplate& control : DialogTemplates::mainDialog().controls) {
        if (control.kind != ControlKind::Label) {
            continue;
        }
        const auto* label = dialog.findChild<QLabel*>(QString::fromUtf8(control.objectName));
        ASSERT_NE(label, nullptr) << control.objectName;
        SCOPED_TRACE(control.objectName);
        EXPECT_EQ(label->font().pixelSize(), font.pixelSize()) << "the font was made smaller";
        const QString widest =
            QString::fromUtf8(control.widestText != nullptr ? control.widestText : control.text);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(widest), DialogBuilder::textRoom(*label))
            << widest.toStdString();
    }
}

std::vector<FontCase> fontCases() {
    std::vector<FontCase> cases;
    for (const char* family : {"DejaVu Sans", "Liberation Sans", "Noto Sans"}) {
        for (const int points : {9, 10, 11}) {
            for (const double scale : {1.0, 1.5, 2.0}) {
                cases.push_back({family, points, scale});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fonts, LabelTextsFit, testing::ValuesIn(fontCases()), [](const auto& info) {
    std::string name = std::string(info.param.family) + std::to_string(info.param.points) + "pt" +
                       std::to_string(static_cast<int>(info.param.scale * 100));
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name;
});

TEST(MainDialog, HoveringAButtonShowsItsTip) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    for (const auto& [name, tip] :
         {std::pair{"startButton", "Start Ping"}, std::pair{"stopButton", "Stop Ping"}}) {
        SCOPED_TRACE(name);
        auto* button = controlOf<QPushButton>(dialog, name);
        const QPoint middle = button->rect().center();
        QHelpEvent hover(QEvent::ToolTip, middle, button->mapToGlobal(middle));
        QApplication::sendEvent(button, &hover);
        EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, StateLimitMs));
        EXPECT_EQ(QToolTip::text(), tip);
        QToolTip::hideText();
    }
}

// The five stops in template order, then the chart for its cursor keys; a click on the chart does
// not take the focus from the field.
TEST(MainDialog, TabVisitsTheFiveStopsInTemplateOrderAndThenTheChart) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    controlOf<QWidget>(dialog, "startButton")->setFocus();

    QStringList visited;
    for (int step = 0; step < 7; ++step) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, QStringList({"startButton", "stopButton", "hostEdit", "intervalCombo",
                                    "packetSizeCombo", "chartViewer", "startButton"}));

    auto* host = controlOf<QWidget>(dialog, "hostEdit");
    host->setFocus();
    QTest::mouseClick(controlOf<QWidget>(dialog, "chartViewer"), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(QApplication::focusWidget(), host);
}

TEST(MainDialog, ResizeMovesOnlyTheScrollBarAndTheChart) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* scrollBar = controlOf<QScrollBar>(dialog, "chartScrollBar");
    auto* chart = controlOf<CChartViewer>(dialog, "chartViewer");
    const int barHeight = scrollBar->height();
    const QRect hostBefore = controlOf<QWidget>(dialog, "hostEdit")->geometry();
    const QRect statusBefore = controlOf<QWidget>(dialog, "statusLabel")->geometry();
    const int chartTop = chart->y();
    const int controlsRight = controlOf<QWidget>(dialog, "timeoutLabel")->geometry().right() + 1;
    ASSERT_EQ(controlOf<QWidget>(dialog, "maxLabel")->geometry().right() + 1, controlsRight);

    struct SizeCase {
        const char* name;
        QSize window;
        QSize chart;
    };
    const SizeCase cases[] = {
        {"Larger", {1000, 700}, {1000, 700 - barHeight - chartTop}},
        // The window stops at the size that keeps every control whole (the Timeout and Max fields
        // end furthest right), and the chart at least 180 high above the whole scroll bar.
        {"SmallerThanTheControls", {250, 150}, {controlsRight, 180}},
        {"Wider", {1200, 367}, {1200, 367 - barHeight - chartTop}},
    };
    for (const SizeCase& row : cases) {
        SCOPED_TRACE(row.name);
        dialog.resize(row.window);
        const QSize window = row.window.expandedTo({controlsRight, chartTop + 180 + barHeight});
        EXPECT_EQ(dialog.size(), window);
        EXPECT_EQ(scrollBar->geometry(), QRect(0, window.height() - barHeight, window.width(), barHeight));
        // The viewer merges updates within 20 ms, so the redraw may come a little later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return chart->size() == row.chart; }, StateLimitMs))
            << chart->width() << " x " << chart->height();
        ASSERT_NE(chart->currentChart(), nullptr);
        EXPECT_EQ(QSize(chart->currentChart()->width(), chart->currentChart()->height()), row.chart);
        EXPECT_EQ(chart->pos(), QPoint(0, chartTop));
        EXPECT_EQ(controlOf<QWidget>(dialog, "hostEdit")->geometry(), hostBefore);
        EXPECT_EQ(controlOf<QWidget>(dialog, "statusLabel")->geometry(), statusBefore);
    }
}

// However small the window is made, no control is cut off by its edge.
TEST(MainDialog, SmallestWindowKeepsEveryControlWhole) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    dialog.resize(1, 1);
    const QRect window = dialog.rect();
    ASSERT_LT(window.width(), 1000) << "the window did not shrink at all";
    auto* chart = controlOf<QWidget>(dialog, "chartViewer");
    // The viewer merges updates within 20 ms, so the chart may follow a little later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chart->width() == window.width(); }, 2000)) << chart->width();
    for (const QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->isWindow() && control->isVisible()) {
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_TRUE(window.contains(control->geometry()))
                << control->geometry().right() << ", " << control->geometry().bottom();
        }
    }
    EXPECT_GE(chart->width(), 300);
    EXPECT_GE(chart->height(), 180);
}

// Right-clicking the background offers the About item; the box it opens shows the name and
// version with the icon, and Enter, Esc and the close box each close it.
TEST(MainDialog, BackgroundMenuOpensTheAboutBox) {
    CVardeloDlg dialog;
    showAndActivate(dialog);

    // A right click on the background shows the one menu the window built, in its order; the
    // permission fix only after a refusal.
    QStringList shownTexts;
    QTimer::singleShot(0, &dialog, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            closeOpenPopupAndModal();
            return;
        }
        EXPECT_EQ(menu, dialog.actions().menu);
        for (const QAction* action : menu->actions()) {
            if (action->isVisible()) {
                shownTexts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            }
        }
        menu->close();
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, {600, 50}, dialog.mapToGlobal(QPoint(600, 50)));
    QApplication::sendEvent(&dialog, &rightClick);
    EXPECT_EQ(shownTexts, QStringList({"&About Vardelo...",
                                       "-",
                                       "Fractions of a Millisecond",
                                       "Scale to Typical Values",
                                       "Logarithmic Scale",
                                       "Show Spread",
                                       "Clock Time on the Axis",
                                       "Trace the Path",
                                       "Hop Interval...",
                                       "Watch the Path MTU",
                                       "Options...",
                                       "Copy Statistics",
                                       "-",
                                       "Open Recording...",
                                       "Record to File...",
                                       "Save Chart Image...",
                                       "Export Samples...",
                                       "Copy Chart",
                                       "-",
                                       "Events...",
                                       "Notify on Events",
                                       "Event Thresholds..."}));

    enum class CloseBy { Enter, Escape, CloseBox };
    for (CloseBy closeBy : {CloseBy::Enter, CloseBy::Escape, CloseBy::CloseBox}) {
        SCOPED_TRACE(static_cast<int>(closeBy));
        QString aboutTitle;
        QString aboutText;
        bool aboutHasIcon = false;
        bool aboutFocusOnOk = false;
        bool aboutClosed = false;

        QTimer::singleShot(0, &dialog, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (about == nullptr) {
                closeOpenPopupAndModal();
                FAIL() << "no About box";
            }
            aboutTitle = about->windowTitle();
            aboutText = labelText(*about, "aboutText");
            const QLabel* icon = controlOf<QLabel>(*about, "aboutIcon");
            aboutHasIcon = icon != nullptr && !icon->pixmap().isNull();
            QWidget* okButton = about->focusWidget();
            aboutFocusOnOk = okButton != nullptr && okButton->objectName() == "okButton";
            switch (closeBy) {
            case CloseBy::Enter:
                QTest::keyClick(okButton, Qt::Key_Return);
                break;
            case CloseBy::Escape:
                QTest::keyClick(okButton, Qt::Key_Escape);
                break;
            case CloseBy::CloseBox:
                about->close();
                break;
            }
            aboutClosed = !about->isVisible();
        });
        dialog.actions().about->trigger();

        EXPECT_EQ(aboutTitle, "About Kestrane Vardelo");
        EXPECT_EQ(aboutText, "Kestrane Vardelo 1.5");
        EXPECT_TRUE(aboutHasIcon);
        EXPECT_TRUE(aboutFocusOnOk);
        EXPECT_TRUE(aboutClosed);
        EXPECT_TRUE(dialog.isVisible());
    }
}

// Replies of 31 and 52 us: fractions from the command line show them, the menu item switches the
// labels back to whole milliseconds from the same data and on again, and Copy Statistics puts
// the microsecond report on the clipboard.
TEST(MainDialog, FractionsOfAMillisecondFromTheSwitchAndTheMenu) {
    CVardeloDlg dialog({"-u", "1"});
    showAndActivate(dialog);
    EXPECT_EQ(dialog.roundTripDisplay(), RoundTripDisplay::Fractions);
    dialog.pingRun().OnPingResult({0, 0, 31});
    dialog.pingRun().OnPingResult({100, 0, 52});
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "avgLabel") == " 0.04"; }, StateLimitMs));
    EXPECT_EQ(labelText(dialog, "minLabel"), " 0.03");
    EXPECT_EQ(labelText(dialog, "maxLabel"), " 0.05");

    dialog.actions().fractions->trigger();
    EXPECT_EQ(dialog.roundTripDisplay(), RoundTripDisplay::WholeMilliseconds);
    EXPECT_EQ(labelText(dialog, "minLabel"), " 0");
    EXPECT_EQ(labelText(dialog, "maxLabel"), " 0");
    EXPECT_EQ(labelText(dialog, "avgLabel"), " 0.00");

    dialog.actions().fractions->trigger();
    EXPECT_EQ(dialog.roundTripDisplay(), RoundTripDisplay::Fractions);
    EXPECT_EQ(labelText(dialog, "minLabel"), " 0.03");

    QGuiApplication::clipboard()->clear();
    dialog.actions().copyStatistics->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("Replies: 2\nTimed out: 0\nFailed: 0\n")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("Min: 0.031 ms")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("p99: 0.052 ms")) << copied.toStdString();
}

// Without the switch the window keeps whole milliseconds, and the statistics fields explain
// themselves with the full statistics when their tooltip is asked for.
TEST(MainDialog, WholeMillisecondsByDefaultAndStatisticsInTheFieldsTooltip) {
    for (const QStringList& arguments : {QStringList{}, QStringList{"-u", "0"}}) {
        CVardeloDlg dialog(arguments);
        showAndActivate(dialog);
        EXPECT_EQ(dialog.roundTripDisplay(), RoundTripDisplay::WholeMilliseconds);
        dialog.pingRun().OnPingResult({0, 0, 31});
        dialog.pingRun().OnPingResult({100, ResultCode::Failed, -1});
        ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "avgLabel") == " 0.00"; }, StateLimitMs));
        EXPECT_EQ(labelText(dialog, "minLabel"), " 0");

        auto* field = controlOf<QLabel>(dialog, "timeoutLabel");
        QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), field->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(field, &hover);
        EXPECT_TRUE(field->toolTip().contains("Failed: 1")) << field->toolTip().toStdString();
        EXPECT_TRUE(field->toolTip().contains("Loss, last 60 s: 50.00% (1 of 2)"))
            << field->toolTip().toStdString();
        QToolTip::hideText();
    }
}

// A minimized window draws no chart while results come in; restored, it shows them at once.
TEST(MainDialog, MinimizedWindowDrawsTheChartWhenRestored) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    auto* viewer = controlOf<CChartViewer>(dialog, "chartViewer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->currentChart() != nullptr; }, StateLimitMs));
    dialog.showMinimized();
    ASSERT_TRUE(dialog.isMinimized());
    const XYChart* hidden = viewer->currentChart();
    // Each reply shows in Max at the tick that counts it, which would also draw the chart.
    for (const std::int32_t code : {5, 7}) {
        dialog.pingRun().OnPingResult({code * 100, code, code * 1000});
        ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "maxLabel") == QString(" %1").arg(code); },
                                    StateLimitMs));
    }
    EXPECT_EQ(viewer->currentChart(), hidden);
    EXPECT_EQ(hidden->layerCount(), 0);

    dialog.showNormal();
    ASSERT_FALSE(dialog.isMinimized());
    ASSERT_NE(viewer->currentChart(), hidden);
    EXPECT_GE(viewer->currentChart()->layerCount(), 1) << "the restored chart shows the reply";
}

TEST(MainDialog, ClosingEndsTheDialogWithTheCancelResult) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    dialog.setResult(0);
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 2);
    EXPECT_EQ(labelText(dialog, "statusLabel"), " Stopped");
}

// Where the dark text of a rendered widget ends: the rightmost column, and the lowest row, within
// `area` that holds a pixel much darker than the background.
struct InkExtent {
    int right = -1;
    int bottom = -1;
};

InkExtent inkIn(const QImage& image, const QRect& area) {
    InkExtent ink;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                ink.right = std::max(ink.right, x);
                ink.bottom = std::max(ink.bottom, y);
            }
        }
    }
    return ink;
}

QImage renderAt(QWidget& widget, double devicePixelRatio) {
    QImage image((QSizeF(widget.size()) * devicePixelRatio).toSize(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// Each statistics field shows its widest text in full at 100 %, 150 % and 200 %: the text drawn in
// a twin of the field with room to spare ends inside the field's own contents. (A seven-digit Sent
// used to lose its last digit to the frame's automatic indent.)
TEST(MainDialog, StatisticsFieldsShowTheirWidestTextInFull) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    const std::pair<const char*, const char*> widest[] = {{"sentLabel", " 9999999"},
                                                          {"timeoutLabel", " 999999 (99.99%)"},
                                                          {"minLabel", " 1999"},
                                                          {"avgLabel", " 9999"},
                                                          {"maxLabel", " 9999"}};
    for (const auto& [name, text] : widest) {
        auto* field = controlOf<QLabel>(dialog, name);
        QLabel twin(text);
        twin.setFont(field->font());
        twin.setFrameStyle(field->frameStyle());
        twin.setLineWidth(field->lineWidth());
        twin.setIndent(field->indent());
        twin.setAlignment(field->alignment());
        twin.resize(field->width() + 200, field->height());
        for (const double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(scale));
            const QImage image = renderAt(twin, scale);
            const QRect contents = field->contentsRect();
            const QRect scaledContents(
                QPoint(contents.left() * scale, contents.top() * scale),
                QPoint((twin.contentsRect().right() + 1) * scale - 1, (contents.bottom() + 1) * scale - 1));
            const InkExtent ink = inkIn(image, scaledContents);
            ASSERT_GE(ink.right, 0) << "no text drawn";
            EXPECT_LT(ink.right, (contents.right() + 1) * scale) << "the text runs into the frame";
        }
    }
}

// Each caption's text stands on the baseline of the text in the field it names, as static text
// does beside its field on the desktop the layout comes from. Only letters without descenders are
// looked at in the captions.
TEST(MainDialog, CaptionsStandOnTheBaselineOfTheirFields) {
    CVardeloDlg dialog;
    showAndActivate(dialog);
    for (const char* name : {"sentLabel", "timeoutLabel", "minLabel", "avgLabel", "maxLabel"}) {
        controlOf<QLabel>(dialog, name)->setText(" 1234");
    }
    const QImage window = dialog.grab().toImage();

    struct CaptionCase {
        const char* caption;
        const char* letters; // the caption's first letters without a descender
        const char* field;
    };
    const CaptionCase cases[] = {
        {"intervalCaption", "Inte", "intervalCombo"},
        {"packetSizeCaption", "Pack", "packetSizeCombo"},
        {"sentCaption", "Sent", "sentLabel"},
        {"timeoutCaption", "Timeout", "timeoutLabel"},
        {"minCaption", "Min", "minLabel"},
        {"avgCaption", "Av", "avgLabel"},
        {"maxCaption", "Max", "maxLabel"},
    };
    for (const CaptionCase& row : cases) {
        SCOPED_TRACE(row.caption);
        auto* caption = controlOf<QLabel>(dialog, row.caption);
        auto* field = controlOf<QWidget>(dialog, row.field);
        EXPECT_EQ(caption->buddy(), field);
        const QFontMetrics metrics = caption->fontMetrics();
        const QRect contents = caption->contentsRect().translated(caption->pos());
        const int textLeft = caption->alignment() & Qt::AlignRight
                                 ? contents.right() + 1 - metrics.horizontalAdvance(caption->text())
                                 : contents.left();
        const QRect letters(textLeft, contents.top(), metrics.horizontalAdvance(row.letters),
                            contents.height());
        QRect fieldText = field->contentsRect().translated(field->pos());
        if (auto* combo = qobject_cast<QComboBox*>(field)) {
            fieldText = combo->lineEdit()->geometry().translated(combo->pos());
        }
        const InkExtent captionInk = inkIn(window, letters);
        const InkExtent fieldInk = inkIn(window, fieldText);
        ASSERT_GE(captionInk.bottom, 0);
        ASSERT_GE(fieldInk.bottom, 0);
        EXPECT_EQ(captionInk.bottom, fieldInk.bottom);
    }
}

// The chart's labels follow the general font's size, as the controls' texts do: at 9 points they are
// the chart's 10 (today's picture), at 14 points half as big again, with the strip under the plot
// grown to hold them.
TEST(MainDialog, ChartLabelsFollowTheGeneralFontsSize) {
    struct Row {
        double points;
        double labelPoints;
    };
    int plotBottomAt9 = 0;
    for (const Row& row : {Row{9, 10.0}, Row{14, 10.0 * 14 / 9}}) {
        SCOPED_TRACE(row.points);
        QFont font = QApplication::font();
        font.setPointSizeF(row.points);
        const GeneralFont general(font);
        CVardeloDlg dialog;
        dialog.resize(800, 500);
        showAndActivate(dialog);
        auto* viewer = controlOf<CChartViewer>(dialog, "chartViewer");
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->currentChart() != nullptr; }, StateLimitMs));
        const XYChart& chart = *viewer->currentChart();
        EXPECT_NEAR(chart.xAxis().labelPointSize(), row.labelPoints, 0.01);
        EXPECT_NEAR(chart.yAxis().labelPointSize(), row.labelPoints, 0.01);
        const int stripBelowPlot = chart.height() - chart.plotAreaBottom();
        if (row.points == 9) {
            plotBottomAt9 = stripBelowPlot;
        } else {
            EXPECT_GE(stripBelowPlot, plotBottomAt9 * 14 / 9);
        }
    }
}

} // namespace
