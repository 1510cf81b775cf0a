/*
 * Builds a form from a run's probe options and reads the widgets back into options on request.
 * After the constructor has filled them, the widgets hold the choices, and probeOptions() and
 * source() read them afresh at each call. The options passed in stay unchanged in options_, as the
 * base for the fields the form does not show. Families ties the family box's entries to their
 * values by position, in both directions.
 */
#include "ui/ProbeOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {

// The family choices in the order the box lists them.
constexpr IpAddress::Family Families[] = {IpAddress::Family::None, IpAddress::Family::V4,
                                          IpAddress::Family::V6};

} // namespace

ProbeOptionsDialog::ProbeOptionsDialog(QWidget* parent, const ProbeOptions& options, const QString& source)
    : QDialog(parent), options_(options) {
    setWindowTitle(QString::fromLatin1(Title));

    dontFragment_ = new QCheckBox(QStringLiteral("&Don't fragment (-M do)"), this);
    dontFragment_->setObjectName(QStringLiteral("dontFragment"));
    dontFragment_->setAccessibleDescription(
        QStringLiteral("Routers may not fragment the echo requests; one larger than a link is answered "
                       "with packet too big"));
    dontFragment_->setChecked(options.fragmentation == ProbeOptions::Fragmentation::Forbidden);

    ttl_ = new QSpinBox(this);
    ttl_->setObjectName(QStringLiteral("ttl"));
    // The range goes first: a spin box cuts a value to its range, and the default range ends at
    // 99, so a TTL of 128 set before this would become 99.
    ttl_->setRange(1, 255);
    ttl_->setValue(options.ttl);
    ttl_->setAccessibleName(QStringLiteral("TTL or hop limit"));
    ttl_->setAccessibleDescription(QStringLiteral("1 to 255; 64 by default"));

    typeOfService_ = new QSpinBox(this);
    typeOfService_->setObjectName(QStringLiteral("typeOfService"));
    typeOfService_->setRange(0, 255);
    typeOfService_->setValue(options.typeOfService);
    typeOfService_->setAccessibleName(QStringLiteral("Type of service"));
    typeOfService_->setAccessibleDescription(
        QStringLiteral("The type of service byte, or the IPv6 traffic class: 0 to 255, DSCP times 4"));
    dscp_ = new QLabel(this);
    dscp_->setObjectName(QStringLiteral("dscp"));
    // Called by hand once, because the value was set before the connection below exists and no
    // signal would fill the label.
    showDscp(typeOfService_->value());
    connect(typeOfService_, &QSpinBox::valueChanged, this, &ProbeOptionsDialog::showDscp);

    source_ = new QLineEdit(source, this);
    source_->setObjectName(QStringLiteral("source"));
    source_->setPlaceholderText(QStringLiteral("as the routes say"));
    source_->setAccessibleName(QStringLiteral("Source address or interface"));
    source_->setAccessibleDescription(
        QStringLiteral("An address of this machine to send from, or the name of the interface to leave by"));

    family_ = new QComboBox(this);
    family_->setObjectName(QStringLiteral("family"));
    family_->addItems({QStringLiteral("IPv4 first, else IPv6"), QStringLiteral("IPv4 only (-4)"),
                       QStringLiteral("IPv6 only (-6)")});
    family_->setAccessibleName(QStringLiteral("Address family"));
    // A family that is not in the list leaves the box on its first entry, Family::None.
    for (int index = 0; index < static_cast<int>(std::size(Families)); ++index) {
        if (Families[index] == options.family) {
            family_->setCurrentIndex(index);
        }
    }

    // The letter after & moves the focus to the label's buddy. Two rows with the same letter would
    // make the shortcut ambiguous; D, T, S, A and F are taken.
    auto* ttlLabel = new QLabel(QStringLiteral("&TTL / hop limit (-T):"), this);
    ttlLabel->setBuddy(ttl_);
    auto* typeOfServiceLabel = new QLabel(QStringLiteral("Type of &service, TOS (-Q):"), this);
    typeOfServiceLabel->setBuddy(typeOfService_);
    auto* sourceLabel = new QLabel(QStringLiteral("Source &address or interface (-I):"), this);
    sourceLabel->setBuddy(source_);
    auto* familyLabel = new QLabel(QStringLiteral("Address &family:"), this);
    familyLabel->setBuddy(family_);

    auto* typeOfServiceRow = new QHBoxLayout;
    typeOfServiceRow->addWidget(typeOfService_);
    typeOfServiceRow->addWidget(dscp_);
    auto* form = new QFormLayout;
    form->addRow(dontFragment_);
    form->addRow(ttlLabel, ttl_);
    form->addRow(typeOfServiceLabel, typeOfServiceRow);
    form->addRow(sourceLabel, source_);
    form->addRow(familyLabel, family_);
    auto* note = new QLabel(QStringLiteral("For the next Start."), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // Tab follows the rows from the top.
    setTabOrder(dontFragment_, ttl_);
    // Each call places its second widget right after its first, so the pairs have to be chained in
    // this order.
    setTabOrder(ttl_, typeOfService_);
    setTabOrder(typeOfService_, source_);
    setTabOrder(source_, family_);
    dontFragment_->setFocus();
}

// The upper six bits are the DSCP and the lower two the ECN: 186 shows "DSCP 46, ECN 2", since 186
// >> 2 is 46 and 186 & 3 is 2.
void ProbeOptionsDialog::showDscp(int typeOfService) {
    dscp_->setText(QStringLiteral("DSCP %1, ECN %2").arg(typeOfService >> 2).arg(typeOfService & 3));
    dscp_->setAccessibleName(dscp_->text());
}

ProbeOptions ProbeOptionsDialog::probeOptions() const {
    ProbeOptions chosen = options_;
    chosen.fragmentation = dontFragment_->isChecked() ? ProbeOptions::Fragmentation::Forbidden
                                                      : ProbeOptions::Fragmentation::Allowed;
    // The spin boxes' ranges, 1 to 255 and 0 to 255, keep both casts to a byte from losing
    // anything.
    chosen.ttl = static_cast<std::uint8_t>(ttl_->value());
    chosen.typeOfService = static_cast<std::uint8_t>(typeOfService_->value());
    // A combo box with no selection has index -1; the clamp turns it into 0, so the array is not
    // read outside its three entries.
    chosen.family =
        Families[std::clamp(family_->currentIndex(), 0, static_cast<int>(std::size(Families)) - 1)];
    return chosen;
}

// Spaces around the text are dropped, so a field of blanks counts as empty. Whether the address or
// interface exists is not checked here.
QString ProbeOptionsDialog::source() const {
    return source_->text().trimmed();
}
