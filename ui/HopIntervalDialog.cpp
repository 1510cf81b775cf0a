/*
 * Asks for the hop probing interval in seconds, while callers give and receive it in milliseconds.
 * HopProbing supplies both the limits of the field and the conversion back, so the dialog holds no
 * bounds of its own.
 */
#include "ui/HopIntervalDialog.h"

#include "measure/HopProbing.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

HopIntervalDialog::HopIntervalDialog(QWidget* parent, std::int32_t intervalMilliseconds) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(Title));
    auto* label = new QLabel(QStringLiteral("&Probe each hop every"), this);
    seconds_ = new QDoubleSpinBox(this);
    seconds_->setObjectName(QStringLiteral("hopIntervalSeconds"));
    // Dividing by 1000.0 keeps the fraction, which integer division would lose: 200 ms has to
    // become 0.2 s, not 0. Set before the value, the range also pulls an interval from outside it
    // to the nearest limit.
    seconds_->setRange(HopProbing::MinimumIntervalMilliseconds / 1000.0,
                       HopProbing::MaximumIntervalMilliseconds / 1000.0);
    seconds_->setDecimals(1);
    seconds_->setSingleStep(0.1);
    seconds_->setSuffix(QStringLiteral(" s"));
    seconds_->setAccessibleName(QStringLiteral("Hop interval, seconds"));
    seconds_->setValue(intervalMilliseconds / 1000.0);
    // Makes the label's Alt+P shortcut move the focus to the field.
    label->setBuddy(seconds_);
    auto* note = new QLabel(QStringLiteral("Routers answer about once a second; from the next Start."), this);
    note->setForegroundRole(QPalette::PlaceholderText);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(seconds_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(note);
    layout->addWidget(buttons);
}

// Reads the field as it stands, so the caller has to check that the dialog was accepted.
std::int32_t HopIntervalDialog::intervalMilliseconds() const {
    return HopProbing::intervalMilliseconds(seconds_->value());
}
