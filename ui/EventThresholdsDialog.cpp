/*
 * Edits the two optional limits of event detection, converting between the detector's units
 * (microseconds, a fraction) and those of the fields (milliseconds, percent). The constructor
 * fills the widgets from the limits given, and thresholds() builds new ones from the widgets as
 * they stand, whether the dialog was accepted or cancelled. A limit's presence is carried by its
 * check box, its size by the field beside it.
 */
#include "ui/EventThresholdsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Shown in the disabled field while a limit is off, so that ticking its box starts from a usable
// value.
constexpr int DefaultSlowMilliseconds = 200;
constexpr double DefaultLossPercent = 5.0;
} // namespace

EventThresholdsDialog::EventThresholdsDialog(QWidget* parent, const EventDetector::Thresholds& thresholds)
    : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(Title));
    slowCheck_ = new QCheckBox(QStringLiteral("&Slow: 3 replies over a second above"), this);
    slowCheck_->setObjectName(QStringLiteral("slowCheck"));
    slowMilliseconds_ = new QSpinBox(this);
    slowMilliseconds_->setObjectName(QStringLiteral("slowMilliseconds"));
    // The range has to be set before the value: a QSpinBox ends at 99 by default and would cut 200
    // down to that.
    slowMilliseconds_->setRange(1, 60000);
    slowMilliseconds_->setSuffix(QStringLiteral(" ms"));
    slowMilliseconds_->setAccessibleName(QStringLiteral("Slow above, milliseconds"));
    lossCheck_ = new QCheckBox(QStringLiteral("&Lossy: loss over the last minute above"), this);
    lossCheck_->setObjectName(QStringLiteral("lossCheck"));
    lossPercent_ = new QDoubleSpinBox(this);
    lossPercent_->setObjectName(QStringLiteral("lossPercent"));
    lossPercent_->setRange(0.0, 99.9);
    lossPercent_->setDecimals(1);
    lossPercent_->setSuffix(QStringLiteral(" %"));
    lossPercent_->setAccessibleName(QStringLiteral("Lossy above, percent"));

    slowCheck_->setChecked(thresholds.slowAboveMicroseconds.has_value());
    // Whole milliseconds only: 200000 µs shows as 200, and a remainder below 1000 µs is dropped.
    slowMilliseconds_->setValue(thresholds.slowAboveMicroseconds
                                    ? static_cast<int>(*thresholds.slowAboveMicroseconds / 1000)
                                    : DefaultSlowMilliseconds);
    lossCheck_->setChecked(thresholds.lossAbove.has_value());
    // A fraction of 0.05 shows as 5.0.
    lossPercent_->setValue(thresholds.lossAbove ? *thresholds.lossAbove * 100.0 : DefaultLossPercent);
    // The toggled signals are connected only after the boxes are set, so the fields' first state
    // has to be set by hand.
    slowMilliseconds_->setEnabled(slowCheck_->isChecked());
    lossPercent_->setEnabled(lossCheck_->isChecked());
    connect(slowCheck_, &QCheckBox::toggled, slowMilliseconds_, &QWidget::setEnabled);
    connect(lossCheck_, &QCheckBox::toggled, lossPercent_, &QWidget::setEnabled);

    auto* grid = new QGridLayout;
    grid->addWidget(slowCheck_, 0, 0);
    grid->addWidget(slowMilliseconds_, 0, 1);
    grid->addWidget(lossCheck_, 1, 0);
    grid->addWidget(lossPercent_, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

// Reverses the constructor's conversions: 200 ms becomes 200000 µs, and 5.0 percent becomes 0.05.
// An unticked box leaves its limit as a default-made Thresholds has it, and the number in the
// disabled field is ignored.
EventDetector::Thresholds EventThresholdsDialog::thresholds() const {
    EventDetector::Thresholds chosen;
    if (slowCheck_->isChecked()) {
        chosen.slowAboveMicroseconds = std::int64_t{slowMilliseconds_->value()} * 1000;
    }
    if (lossCheck_->isChecked()) {
        chosen.lossAbove = lossPercent_->value() / 100.0;
    }
    return chosen;
}
