#pragma once

#include "engine/ProbeOptions.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// How the probes of the next run go on the wire, as the switches -M, -T, -Q, -I, -4 and -6 set
// it: whether routers may fragment them, their TTL (IPv6: hop limit), their type of service
// (IPv6: traffic class), the address they are sent from or the interface they leave by, and the
// family of a name with both. Nothing is kept beyond the window's life.
class ProbeOptionsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* Title = "Options";

    // options: the run's, whose other fields (checksum, port, interface index) come back as they
    // were; source: as -I takes it, empty for none.
    ProbeOptionsDialog(QWidget* parent, const ProbeOptions& options, const QString& source);

    ProbeOptions probeOptions() const;
    // As -I takes it: an address of this machine or an interface's name; empty: as the routes say.
    QString source() const;

private:
    void showDscp(int typeOfService);

    ProbeOptions options_;
    QCheckBox* dontFragment_ = nullptr;
    QSpinBox* ttl_ = nullptr;
    QSpinBox* typeOfService_ = nullptr;
    QLabel* dscp_ = nullptr;
    QLineEdit* source_ = nullptr;
    QComboBox* family_ = nullptr;
};
