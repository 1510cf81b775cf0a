#pragma once

#include "measure/EventReport.h"
#include "measure/RunStatus.h"
#include "ui/EventListWindow.h"
#include "ui/EventNotifier.h"

#include <QObject>
#include <functional>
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

    // The program to run at each start and end of an event; empty runs none. One that cannot be
    // run, or that falls behind the events, is said once on standard error and in the status line.
    void setHookProgram(const std::string& program);
    // Where the status line's texts about the program go.
    void setStatusSink(std::function<void(const RunStatus&)> showStatus) {
        showStatus_ = std::move(showStatus);
    }
    // Opens the event list, or raises it when it is open.
    void showList();
    // The list window, once it was opened.
    EventListWindow* listWindow() const { return listWindow_; }
    void editThresholds();
    EventNotifier& notifier() { return notifier_; }
    // The program run on events, while one is set.
    const EventHook* hook() const { return hook_.get(); }

private:
    void tell(const EventReport& report);
    // Window thread: says the program cannot be run, once.
    void sayCannotRun(const std::string& program, int error);

    QWidget& window_;
    PingRun& run_;
    EventListWindow::ShowEvent showRunEvent_;
    EventListWindow* listWindow_ = nullptr;
    EventNotifier notifier_;
    std::unique_ptr<EventHook> hook_;
    std::function<void(const RunStatus&)> showStatus_;
    // Whether the program's trouble was said already.
    bool problemSaid_ = false;
    bool behindSaid_ = false;
};
