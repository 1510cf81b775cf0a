#pragma once

#include <QDialog>
#include <cstdint>

class QDoubleSpinBox;

// Sets how often each hop of a traced path is probed, 0.2 to 60 s in tenths, for the next Start
// of a path. Routers answer expiring probes at about one a second, so a shorter interval reads as
// loss at healthy hops.
class HopIntervalDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* Title = "Hop Interval";

    HopIntervalDialog(QWidget* parent, std::int32_t intervalMilliseconds);
    // The interval chosen, in whole milliseconds.
    std::int32_t intervalMilliseconds() const;

private:
    QDoubleSpinBox* seconds_ = nullptr;
};
