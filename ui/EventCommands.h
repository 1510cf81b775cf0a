#pragma once

#include "measure/EventReport.h"
#include "ui/EventListWindow.h"
#include "ui/EventNotifier.h"

#include <QObject>
#include <memory>
#include <string>

class EventHook;
class PingRun;
class QAction;
class QMenu;
class QWidget;

// The background menu's commands about events, added to the end of the menu as one group: the
// event list, notifications on events (a check item) and the thresholds. Hears every event of
// the run and passes it on to the desktop and to the program run on events, when those are on.
class EventCommands : public QObject {
    Q_OBJECT
public:
    static constexpr const char* EventsText = "Events...";
    static constexpr const char* NotifyText = "Notify on Events";
    static constexpr const char* ThresholdsText = "Event Thresholds...";

    EventCommands(QWidget& window, QMenu& menu, PingRun& run, EventListWindow::ShowEvent showRunEvent);
    ~EventCommands() override;

    QAction* const events;
    // Checkable: checked while each event is told to the desktop.
    QAction* const notify;
    QAction* const thresholds;

    // The program to run at each start and end of an event; empty runs none.
    void setHookProgram(const std::string& program);
    // Opens the event list, or raises it when it is open.
    void showList();
    // The list window, once it was opened.
    EventListWindow* listWindow() const { return listWindow_; }
    void editThresholds();
    EventNotifier& notifier() { return notifier_; }

private:
    void tell(const EventReport& report);

    QWidget& window_;
    PingRun& run_;
    EventListWindow::ShowEvent showRunEvent_;
    EventListWindow* listWindow_ = nullptr;
    EventNotifier notifier_;
    std::unique_ptr<EventHook> hook_;
};
