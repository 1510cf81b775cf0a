/*
 * Puts three actions into a menu and passes the events a run reports on to a desktop notification
 * and to a user's program. The constructor registers tell() with the run; each report then meets
 * two independent switches, the check mark of the notify action and whether a hook exists. The
 * list window is built on first use and kept, while the threshold dialog lives for one call and
 * changes the run only when accepted.
 */
#include "ui/EventCommands.h"

#include "measure/PingRun.h"
#include "ui/EventHook.h"
#include "ui/EventThresholdsDialog.h"

#include <QAction>
#include <QMenu>

namespace {

QAction* makeAction(QWidget& window, const char* text, const char* name) {
    auto* action = new QAction(QString::fromUtf8(text), &window);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

EventCommands::EventCommands(QWidget& window, QMenu& menu, PingRun& run,
                             EventListWindow::ShowEvent showRunEvent)
    : QObject(&window), events(makeAction(window, EventsText, "eventsAction")),
      notify(makeAction(window, NotifyText, "notifyAction")),
      thresholds(makeAction(window, ThresholdsText, "eventThresholdsAction")), window_(window), run_(run),
      showRunEvent_(std::move(showRunEvent)) {
    notify->setCheckable(true);
    menu.addSeparator();
    menu.addActions({events, notify, thresholds});
    connect(events, &QAction::triggered, this, [this] { showList(); });
    connect(thresholds, &QAction::triggered, this, [this] { editThresholds(); });
    run_.addEventListener([this](const EventReport& report) { tell(report); });
}

// Defined here, where EventHook is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
EventCommands::~EventCommands() = default;

void EventCommands::setHookProgram(const std::string& program) {
    // Replacing a hook destroys the old one, which drops its queued events and joins its thread.
    hook_ = program.empty() ? nullptr : std::make_unique<EventHook>(program);
}

void EventCommands::showList() {
    // Closing the window only hides it, so the pointer stays good for later calls.
    if (listWindow_ == nullptr) {
        listWindow_ = new EventListWindow(window_, run_, showRunEvent_);
    }
    listWindow_->show();
    listWindow_->raise();
    listWindow_->activateWindow();
}

void EventCommands::editThresholds() {
    EventThresholdsDialog dialog(&window_, run_.events().thresholds());
    if (dialog.exec() == QDialog::Accepted) {
        run_.setEventThresholds(dialog.thresholds());
    }
}

void EventCommands::tell(const EventReport& report) {
    if (notify->isChecked()) {
        notifier_.notify(report);
    }
    if (hook_) {
        hook_->run(report);
    }
}
