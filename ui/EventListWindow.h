#pragma once

#include "measure/RunEvent.h"

#include <QBasicTimer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class EventDetector;

class PingRun;
class QLabel;
class QPushButton;
class QTreeWidget;

// A window of its own beside the main one that lists the run's events, newest first, and follows
// them while it is open: start (local time), run time, duration, requests lost, kind and cause;
// with several targets every target's events, and a last column that names its host. Activating
// a row asks the main window to show that event of its target; the list can be copied as text
// and exported as CSV.
class EventListWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* Title = "Events";
    static constexpr int RefreshPeriodMs = 250;
    using ShowEvent = std::function<void(std::size_t target, const RunEvent& event)>;

    EventListWindow(QWidget& owner, const PingRun& run, ShowEvent showRunEvent);

    // Brings the rows in line with the run's events, when they changed.
    void refresh();
    // The selected rows, or every row when none is selected, with a header line: one line each,
    // columns separated by tabs.
    QString listText() const;
    void copyList() const;
    // Asks for a file and writes every event to it as CSV, oldest first.
    void exportList();
    // Writes the events as CSV to path, with several targets every target's with its host and
    // address; false when the file could not be written.
    bool exportTo(const QString& path) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void activateRow(int row);

    const PingRun& run_;
    ShowEvent showRunEvent_;
    QTreeWidget* list_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QBasicTimer refreshTimer_;
    struct Shown {
        std::size_t target = 0;
        RunEvent event;
    };
    // The detectors and their revisions the rows were made from, one per target.
    std::vector<std::pair<const EventDetector*, std::uint64_t>> shownRevisions_;
    // The events as the rows show them, newest first.
    std::vector<Shown> shown_;
};
