/*
 * Adds the event actions to a menu and passes each report from the run to the desktop notifier and
 * to the hook program. Reports come in through the listener set in the constructor; trouble with
 * the program comes back from the hook's thread as queued calls, so the once-only flags are
 * touched on the window's thread alone and need no lock. Set the status sink before the hook
 * program, or a message said at once reaches only standard error.
 */
#include "ui/EventCommands.h"

#include "measure/EventHook.h"
#include "measure/PingRun.h"
#include "ui/EventThresholdsDialog.h"

#include <QAction>
#include <QMenu>
#include <cstdio>
#include <cstring>
#include <utility>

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
    // The listener holds this object's address, so the run must report no event after it is
    // destroyed.
    run_.addEventListener([this](const EventReport& report) { tell(report); });
}

// Defined here because the header only declares EventHook, and unique_ptr needs the full type to
// delete it.
EventCommands::~EventCommands() = default;

void EventCommands::setHookProgram(const std::string& program) {
    hook_.reset();
    // Cleared so that trouble said of the previous program does not silence the message for this
    // one.
    problemSaid_ = false;
    behindSaid_ = false;
    if (program.empty()) {
        return;
    }
    // A failed check only produces the message: the hook is still created below and gets every
    // later report.
    if (const int error = EventHook::runnable(program); error != 0) {
        sayCannotRun(program, error);
    }
    // The notices come on the hook's thread; they are said on the window's.
    EventHook::Notices notices;
    // The program name is captured by value because the notice outlives this call. With this
    // object as context, Qt drops a queued call whose target is gone.
    notices.startFailed = [this, program](int error) {
        QMetaObject::invokeMethod(
            this, [this, program, error] { sayCannotRun(program, error); }, Qt::QueuedConnection);
    };
    notices.fellBehind = [this, program] {
        QMetaObject::invokeMethod(
            this,
            [this, program] {
                if (std::exchange(behindSaid_, true)) {
                    return;
                }
                std::fprintf(stderr,
                             "vardelo: -e %s: falls behind the events; events beyond %zu waiting, or waiting "
                             "longer than a minute, are dropped\n",
                             program.c_str(), EventHook::QueueLimit);
                if (showStatus_) {
                    showStatus_(RunStatus::eventsDropped(program));
                }
            },
            Qt::QueuedConnection);
    };
    hook_ = std::make_unique<EventHook>(program, EventHook::DefaultTimeLimit, std::move(notices));
}

// Shared by the check in setHookProgram and the startFailed notice, so a program that fails both
// is reported once.
void EventCommands::sayCannotRun(const std::string& program, int error) {
    if (std::exchange(problemSaid_, true)) {
        return;
    }
    std::fprintf(stderr, "vardelo: -e %s: %s\n", program.c_str(), std::strerror(error));
    if (showStatus_) {
        showStatus_(RunStatus::cannotRun(program, std::strerror(error)));
    }
}

void EventCommands::showList() {
    // Created on first use and then reused; the pointer is not cleared here, so closing the window
    // must not delete it.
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
        // Reached only on acceptance; a cancelled dialog leaves the run's thresholds as they were.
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
