#include "DialogTestSupport.h"
#include "chart/viewer/CChartViewer.h"
#include "ui/DialogBuilder.h"
#include "ui/DialogTemplate.h"
#include "ui/RunDisplay.h"
#include "ui/ValueLabel.h"

#include <QDialog>
#include <QFontInfo>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QToolTip>

namespace {

// The main window's controls with the display a run writes to, as the window builds them.
struct Window {
    QDialog dialog;
    DialogBuilder builder{dialog, DialogTemplates::mainDialog()};
    RunDisplay display{
        dialog,
        {builder.control<QLineEdit>(ControlId::HostEdit), builder.control<QLabel>(ControlId::StatusLabel),
         builder.control<QLabel>(ControlId::SentLabel), builder.control<QLabel>(ControlId::TimeoutLabel),
         builder.control<QLabel>(ControlId::MinLabel), builder.control<QLabel>(ControlId::MaxLabel),
         builder.control<QLabel>(ControlId::AvgLabel)},
        *builder.control<CChartViewer>(ControlId::ChartViewer),
        [] {}};

    Window() {
        applyFont(dialog, builder.messageFont());
        dialog.show();
    }
    ValueLabel& field(int id) const { return *builder.control<ValueLabel>(id); }
};

// The first column of a caption's text, in its parent's coordinates, from its picture.
int inkLeft(QLabel& caption) {
    QImage image(caption.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    caption.render(&image);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 160) {
                return caption.x() + x;
            }
        }
    }
    return caption.x() + caption.width();
}

QString toolTipOf(QWidget& widget) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A value is shown whole when the field has room for it and runs into no other control's text
// and not past the window; or else it is cut with "…" and the tooltip holds all of it.
void expectShownWhole(Window& window, ValueLabel& field, const QString& text) {
    ASSERT_EQ(field.text(), text);
    if (field.shownText() == text) {
        EXPECT_LE(field.fontMetrics().horizontalAdvance(text), DialogBuilder::textRoom(field))
            << "the text runs past its frame";
        EXPECT_LE(field.geometry().right(), window.dialog.width() - 1);
        for (QLabel* other : window.dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            const QRect place = other->geometry();
            if (other == &field || other->frameWidth() != 0 || place.top() > field.geometry().bottom() ||
                field.geometry().top() > place.bottom() || other->x() < field.x()) {
                continue;
            }
            EXPECT_LT(field.geometry().right(), inkLeft(*other))
                << "runs into " << other->objectName().toStdString();
        }
        return;
    }
    EXPECT_TRUE(field.shownText().endsWith(QChar(0x2026))) << field.shownText().toStdString();
    EXPECT_TRUE(toolTipOf(field).contains(text.trimmed())) << toolTipOf(field).toStdString();
}

struct CounterCase {
    const char* name;
    StatisticsLabel label;
    int id;
    const char* text;
};

void PrintTo(const CounterCase& row, std::ostream* out) {
    *out << row.name;
}

class CounterDigits : public testing::TestWithParam<CounterCase> {};

// Three days at 10 ms count eight digits; the field grows or says that it cut.
TEST_P(CounterDigits, ShowTheWholeValueOrSayTheyCutIt) {
    const CounterCase& row = GetParam();
    Window window;
    ValueLabel& field = window.field(row.id);
    const QRect place = field.geometry();
    window.display.setStatisticsLabelText(row.label, row.text);
    expectShownWhole(window, field, QString::fromLatin1(row.text));
    // Back to a value the template has room for, the field is at its place again.
    window.display.setStatisticsLabelText(row.label, " 12");
    EXPECT_EQ(field.geometry(), place);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CounterDigits,
    testing::Values(
        CounterCase{"Sent8", StatisticsLabel::Sent, ControlId::SentLabel, " 25920000"},
        CounterCase{"Sent9", StatisticsLabel::Sent, ControlId::SentLabel, " 259200000"},
        CounterCase{"Sent10", StatisticsLabel::Sent, ControlId::SentLabel, " 2592000000"},
        CounterCase{"Timeout8", StatisticsLabel::Timeout, ControlId::TimeoutLabel, " 25920000 (100.00%)"},
        CounterCase{"Timeout9", StatisticsLabel::Timeout, ControlId::TimeoutLabel, " 259200000 (100.00%)"},
        CounterCase{"Timeout10", StatisticsLabel::Timeout, ControlId::TimeoutLabel, " 2592000000 (100.00%)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The widest texts the template was made for keep their place: today's window, pixel for pixel.
TEST(ValueField, TemplateTextsKeepTheTemplatePlace) {
    Window window;
    const std::pair<StatisticsLabel, const char*> widest[] = {{StatisticsLabel::Sent, " 9999999"},
                                                              {StatisticsLabel::Timeout, " 999999 (99.99%)"},
                                                              {StatisticsLabel::Max, " 9999"}};
    for (const auto& [label, text] : widest) {
        SCOPED_TRACE(text);
        const int id = label == StatisticsLabel::Sent      ? ControlId::SentLabel
                       : label == StatisticsLabel::Timeout ? ControlId::TimeoutLabel
                                                           : ControlId::MaxLabel;
        const QRect place = window.field(id).geometry();
        window.display.setStatisticsLabelText(label, text);
        EXPECT_EQ(window.field(id).geometry(), place);
        EXPECT_FALSE(window.field(id).isElided());
    }
}

// A value that fits is drawn as a plain framed label draws it, frame and all.
TEST(ValueField, AFittingValueLooksAsAPlainLabel) {
    Window window;
    for (const int id : {ControlId::SentLabel, ControlId::StatusLabel}) {
        ValueLabel& field = window.field(id);
        SCOPED_TRACE(field.objectName().toStdString());
        if (id == ControlId::SentLabel) {
            window.display.setStatisticsLabelText(StatisticsLabel::Sent, " 9999999");
        } else {
            window.display.showStatus(RunStatus::of(RunStatus::Kind::Stopped));
        }
        QLabel twin(field.text());
        twin.setFont(field.font());
        twin.setFrameStyle(field.frameStyle());
        twin.setLineWidth(field.lineWidth());
        twin.setIndent(field.indent());
        twin.setAlignment(field.alignment());
        twin.resize(field.size());
        QImage drawn(field.size(), QImage::Format_ARGB32);
        QImage plain(field.size(), QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        plain.fill(Qt::white);
        field.render(&drawn);
        twin.render(&plain);
        EXPECT_TRUE(drawn == plain) << "drawn otherwise than a plain label";
    }
}

// With DejaVu Sans of 12 pixels (9 points at 96 dpi), the room before the Timeout caption's text
// takes an eight-digit Sent whole: the field grows into it rather than cutting.
TEST(ValueField, EightDigitsOfSentFitBesideTheTimeoutCaption) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    if (QFontInfo(font).family() != "DejaVu Sans") {
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    const QFont previous = QApplication::font();
    QApplication::setFont(font);
    {
        Window window;
        window.display.setStatisticsLabelText(StatisticsLabel::Sent, " 25920000");
        EXPECT_FALSE(window.field(ControlId::SentLabel).isElided());
        expectShownWhole(window, window.field(ControlId::SentLabel), QStringLiteral(" 25920000"));
    }
    QApplication::setFont(previous);
}

// The Timeout field ends at the window's edge: a wider window gives a ten-digit count its room,
// a narrower one takes it back.
TEST(ValueField, GrowsWithTheWindow) {
    Window window;
    ValueLabel& field = window.field(ControlId::TimeoutLabel);
    const QString text = QStringLiteral(" 2592000000 (100.00%)");
    window.display.setStatisticsLabelText(StatisticsLabel::Timeout, text.toStdString());
    const QSize templateSize = window.dialog.size();
    window.dialog.resize(templateSize.width() * 3 / 2, templateSize.height());
    window.display.fitTexts();
    EXPECT_FALSE(field.isElided());
    expectShownWhole(window, field, text);
    window.dialog.resize(templateSize);
    window.display.fitTexts();
    expectShownWhole(window, field, text);
}

// A reason too long for the status line is cut with "…" and whole in the tooltip, which keeps the
// refusal's cure where there is one; the recording mark has a place of its own at the line's end,
// and the text stops before it.
TEST(StatusLine, LongTextIsCutWithASignAndNeverUnderTheRecordingMark) {
    Window window;
    ValueLabel& status = window.field(ControlId::StatusLabel);
    const RunStatus unreadable =
        RunStatus::cannotRead("/home/someone/recordings/three-days-at-ten-milliseconds.csv",
                              "line 25920001: the round-trip column holds \"12,5\", not a number");
    window.display.showStatus(unreadable);
    expectShownWhole(window, status, QString::fromStdString(unreadable.text()));
    EXPECT_TRUE(status.isElided());

    window.display.showRecording({}, std::string("/home/someone/recordings/full-disk.csv"));
    const auto* mark = status.findChild<QLabel*>(QStringLiteral("recordingMarker"));
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(mark->isVisible());
    // Inside the frame, at its right end.
    EXPECT_EQ(mark->geometry().right(), status.contentsRect().right());
    EXPECT_GE(mark->x(), status.contentsRect().left());
    expectShownWhole(window, status, QString::fromStdString(unreadable.text()));
    // Ink of the status text, drawn without the mark, ends before the mark begins.
    QImage picture(status.size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    status.render(&picture, {}, {}, QWidget::DrawWindowBackground);
    int inkRight = -1;
    for (int x = 0; x < mark->x(); ++x) {
        for (int y = status.contentsRect().top(); y <= status.contentsRect().bottom(); ++y) {
            if (qGray(picture.pixel(x, y)) < 100) {
                inkRight = x;
            }
        }
    }
    EXPECT_GT(inkRight, status.contentsRect().left()) << "no status text drawn";
    EXPECT_LT(inkRight, mark->x());

    // The refusal's cure stays in the tooltip of a text that fits.
    window.display.showRecording({}, std::nullopt);
    window.display.showStatus(RunStatus::of(RunStatus::Kind::NoPermission));
    EXPECT_FALSE(status.isElided());
    EXPECT_TRUE(toolTipOf(status).contains("sudo sysctl")) << toolTipOf(status).toStdString();
}

// The path MTU sits left of the recording marker inside the status line's frame, at its right end
// while alone; the status text keeps to the room left of both.
TEST(StatusLine, ThePathMtuSitsLeftOfTheRecordingMarkAndTheTextBeforeBoth) {
    Window window;
    ValueLabel& status = window.field(ControlId::StatusLabel);
    auto* mtu = status.findChild<QLabel*>(QStringLiteral("pathMtuMarker"));
    auto* recording = status.findChild<QLabel*>(QStringLiteral("recordingMarker"));
    ASSERT_NE(mtu, nullptr);
    ASSERT_NE(recording, nullptr);
    EXPECT_FALSE(mtu->isVisible()) << "no MTU before it is measured";

    window.display.showPathMtu(1400, false);
    ASSERT_TRUE(mtu->isVisible());
    EXPECT_EQ(mtu->text(), "MTU 1400");
    EXPECT_EQ(mtu->geometry().right(), status.contentsRect().right()) << "at the right end while alone";
    window.display.showRecording("/tmp/run.csv", std::nullopt);
    ASSERT_TRUE(recording->isVisible());
    EXPECT_EQ(recording->geometry().right(), status.contentsRect().right());
    EXPECT_LT(mtu->geometry().right(), recording->x()) << "left of the recording marker";
    const RunStatus reason =
        RunStatus::cannotRead("/home/someone/recordings/three-days-at-ten-milliseconds.csv",
                              "line 25920001: the round-trip column holds \"12,5\", not a number");
    window.display.showStatus(reason);
    EXPECT_TRUE(status.isElided());
    // Ink of the status text ends before the MTU begins.
    QImage picture(status.size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    status.render(&picture, {}, {}, QWidget::DrawWindowBackground);
    int inkRight = -1;
    for (int x = 0; x < mtu->x(); ++x) {
        for (int y = status.contentsRect().top(); y <= status.contentsRect().bottom(); ++y) {
            if (qGray(picture.pixel(x, y)) < 100) {
                inkRight = x;
            }
        }
    }
    EXPECT_GT(inkRight, status.contentsRect().left()) << "no status text drawn";
    EXPECT_LT(inkRight, mtu->x());

    window.display.showPathMtu(1300, true);
    EXPECT_EQ(mtu->text(), "MTU 1300 black hole");
    EXPECT_TRUE(mtu->toolTip().contains("vanish"));
    window.display.showPathMtu(std::nullopt, false);
    EXPECT_FALSE(mtu->isVisible());
    window.display.showRecording({}, std::nullopt);
    window.display.showStatus(RunStatus::of(RunStatus::Kind::Stopped));
    EXPECT_FALSE(status.isElided());
}

} // namespace
