#pragma once

#include "measure/EventDetector.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;

// Sets when replies count as slow and loss as heavy; each is off until its box is ticked. Nothing
// is kept beyond the window's life.
class EventThresholdsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* Title = "Event Thresholds";

    EventThresholdsDialog(QWidget* parent, const EventDetector::Thresholds& thresholds);
    EventDetector::Thresholds thresholds() const;

private:
    QCheckBox* slowCheck_ = nullptr;
    QSpinBox* slowMilliseconds_ = nullptr;
    QCheckBox* lossCheck_ = nullptr;
    QDoubleSpinBox* lossPercent_ = nullptr;
};
