#include "ui/DialogBuilder.h"

#include "chart/viewer/CChartViewer.h"
#include "chart/viewer/LazyRepaintScrollBar.h"
#include "ui/ValueLabel.h"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {

// A framed label shows a value, which may outgrow its place.
QLabel* createLabel(const ControlTemplate& control, QWidget* parent) {
    const QString text = QString::fromUtf8(control.text);
    auto* label = control.edge == Edge::Sunken ? new ValueLabel(text, parent) : new QLabel(text, parent);
    // Ampersands and tabs are shown as they are: these labels carry data, never mnemonics.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    const Qt::Alignment horizontal =
        control.alignment == TextAlignment::Right ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignVCenter);
    if (control.edge == Edge::Sunken) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        // A framed label would otherwise indent its text by half an "x" from the frame, which
        // the fixed template width cannot spare; a pixel keeps the text off the frame.
        label->setIndent(DialogBuilder::FramedLabelIndent);
    }
    return label;
}

QComboBox* createComboBox(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    // A typed value is a setting, not a new list item, and the list never completes what is typed.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->setDuplicatesEnabled(false);
    return combo;
}

} // namespace

DialogBuilder::DialogBuilder(QDialog& dialog, const DialogTemplate& dialogTemplate)
    : dialogWindow(dialog), layoutTemplate(dialogTemplate), textFont(dialog.font()),
      dialogUnits(DialogUnits::ofFont(textFont)) {
    dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = createControl(control, dialog);
        widget->setObjectName(QString::fromUtf8(control.objectName));
        placed.emplace_back(&control, widget);
        if (control.accessibleName != nullptr) {
            widget->setAccessibleName(QString::fromUtf8(control.accessibleName));
        }
        if (control.description != nullptr) {
            widget->setAccessibleDescription(QString::fromUtf8(control.description));
        }
        // The focus of an editable box is its line edit, which a screen reader would otherwise name
        // by the text in it: it carries the box's name and description, and the text is its value.
        if (auto* combo = qobject_cast<QComboBox*>(widget);
            combo != nullptr && combo->lineEdit() != nullptr) {
            combo->lineEdit()->setAccessibleName(widget->accessibleName());
            combo->lineEdit()->setAccessibleDescription(widget->accessibleDescription());
        }
        if (control.id != ControlId::Unaddressed) {
            controls.emplace(control.id, widget);
        }
        if (control.kind == ControlKind::Label) {
            labels.emplace_back(&control, static_cast<QLabel*>(widget));
        }
    }
    for (const auto& [control, label] : labels) {
        if (control->captionOf != ControlId::Unaddressed) {
            label->setBuddy(this->control<QWidget>(control->captionOf));
        }
    }
    place();
    // Digits and some captions are wider than the average letter in some fonts: the layout grows
    // wider until every text fits, and the font stays as the desktop has it.
    constexpr double WideningStep = 1.02;
    constexpr int MostWidenings = 50;
    for (int widening = 0; widening < MostWidenings && !allTextsFit(); ++widening) {
        dialogUnits = dialogUnits.widened(WideningStep);
        place();
    }
}

void DialogBuilder::place() {
    const QSize size = dialogUnits.toPixels(layoutTemplate.width, layoutTemplate.height);
    dialogWindow.resize(size);
    // The gap the template leaves at the window's right edge, beside the controls that do not
    // span the whole width: a value may grow up to it.
    int rightmost = 0;
    for (const auto& [control, widget] : placed) {
        const QRect place = dialogUnits.toPixels(control->x, control->y, control->width, control->height);
        widget->setGeometry(place);
        if (control->x > 0 || control->width < layoutTemplate.width) {
            rightmost = std::max(rightmost, place.right() + 1);
        }
    }
    for (const auto& [control, widget] : placed) {
        if (auto* valueLabel = qobject_cast<ValueLabel*>(widget)) {
            valueLabel->setTemplatePlace(widget->geometry(), size.width() - rightmost);
        }
    }
}

bool DialogBuilder::allTextsFit() const {
    const QFontMetrics metrics(textFont);
    for (const auto& [control, label] : labels) {
        const char* widest = control->widestText != nullptr ? control->widestText : control->text;
        if (metrics.horizontalAdvance(QString::fromUtf8(widest)) > textRoom(*label)) {
            return false;
        }
    }
    return true;
}

QWidget* DialogBuilder::createControl(const ControlTemplate& control, QDialog& dialog) const {
    switch (control.kind) {
    case ControlKind::Label:
        return createLabel(control, &dialog);
    case ControlKind::IconLabel: {
        auto* label = new QLabel(&dialog);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(QString::fromUtf8(control.text), &dialog);
        // Enter is the dialog's own business (OnOK), never an implicit button press.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case ControlKind::Edit:
        return new QLineEdit(&dialog);
    case ControlKind::ComboBox:
        return createComboBox(&dialog);
    case ControlKind::ScrollBar: {
        auto* scrollBar = new LazyRepaintScrollBar(Qt::Horizontal, &dialog);
        scrollBar->setFocusPolicy(Qt::NoFocus);
        return scrollBar;
    }
    case ControlKind::Chart: {
        auto* viewer = new CChartViewer(&dialog);
        // Tab reaches the chart, last, for its cursor keys; a click does not take the focus from
        // the field being typed in.
        viewer->setFocusPolicy(Qt::TabFocus);
        return viewer;
    }
    }
    return new QWidget(&dialog);
}

QFont DialogBuilder::messageFont() const {
    return textFont;
}

// What QLabel leaves for its text: the contents inside the frame and the margins, less the
// indent on the aligned side. The label's font does not enter into it: the indent is fixed.
int DialogBuilder::textRoom(const QLabel& label) {
    return label.contentsRect().width() - 2 * label.margin() - std::max(label.indent(), 0);
}

void applyFont(QWidget& root, const QFont& font) {
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        widget->setFont(font);
    }
}
