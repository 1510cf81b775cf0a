/*
 * Sends event reports to the desktop's notification service over D-Bus, spacing them out per
 * target. notify() either sends a report at once or, when the pacing refuses it, stores it in
 * held_ and arms a single-shot timer. When that fires, sendHeld() empties the batches that are due
 * and arms it again for the rest. Pacing, held reports and notification numbers all use the string
 * from targetOf() as their key, so they must keep agreeing on it. Replies arrive through the event
 * loop and only update shownIds_.
 */
#include "ui/EventNotifier.h"

#include "measure/EventCsv.h"
#include "measure/EventText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>

// Single shot, because scheduleHeld() works out a new wait each time.
EventNotifier::EventNotifier(std::chrono::milliseconds period) : pacing_(period) {
    heldTimer_.setSingleShot(true);
    connect(&heldTimer_, &QTimer::timeout, this, &EventNotifier::sendHeld);
}

QString EventNotifier::summary(const EventReport& report) {
    const bool started = report.change == EventDetector::Change::Kind::Started;
    return QString::fromStdString(started ? EventText::startMessage(report.host, report.event)
                                          : EventText::endMessage(report.host, report.event));
}

// Address and start time are each left out when unknown, so the text can shrink to the kind's name
// alone. The start is the run's zero in UTC plus the event's offset in milliseconds, shown in
// local time.
QString EventNotifier::body(const EventReport& report) {
    QString text = QString::fromLatin1(EventText::kindName(report.event.kind));
    if (!report.address.isNone()) {
        text += QStringLiteral(" of %1").arg(QString::fromStdString(report.address.toString()));
    }
    if (report.runTimeZeroUtc) {
        const auto start =
            std::chrono::duration_cast<std::chrono::milliseconds>(report.runTimeZeroUtc->time_since_epoch())
                .count() +
            report.event.startTime;
        text += QStringLiteral(" since %1")
                    .arg(QDateTime::fromMSecsSinceEpoch(start).toLocalTime().toString(
                        QStringLiteral("HH:mm:ss")));
    }
    return text;
}

unsigned char EventNotifier::urgency(const EventReport& report) {
    return report.event.kind == RunEvent::Kind::Outage &&
                   report.change == EventDetector::Change::Kind::Started
               ? CriticalUrgency
               : NormalUrgency;
}

// Falls back to the address so that targets without a host name do not share one key.
std::string EventNotifier::targetOf(const EventReport& report) {
    return report.host.empty() ? report.address.toString() : report.host;
}

// True means sent or held, not that the desktop showed it. The bus is checked before the pacing is
// asked, so a report that cannot go out does not use up the target's turn.
bool EventNotifier::notify(const EventReport& report) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        return false;
    }
    const std::string target = targetOf(report);
    if (pacing_.offer(target, NotificationPacing::Clock::now())) {
        send(target, summary(report), body(report), urgency(report));
    } else {
        held_[target].push_back({report, QDateTime::currentDateTime()});
        scheduleHeld();
    }
    return true;
}

// One held notification goes out as it is; several as a summary that counts them and lists the
// newest, with the urgency of the newest: the state the target is in now.
void EventNotifier::sendHeld() {
    for (const std::string& target : pacing_.due(NotificationPacing::Clock::now())) {
        // The batch is taken out and its entry erased before sending, so later reports start a new
        // one. Indexing creates an empty entry for a target that has none, which the check below
        // skips.
        const std::vector<Held> held = std::move(held_[target]);
        held_.erase(target);
        if (held.empty()) {
            continue;
        }
        const EventReport& newest = held.back().report;
        if (held.size() == 1) {
            send(target, summary(newest), body(newest), urgency(newest));
            continue;
        }
        QStringList lines;
        // With 7 held, first points at the third entry: the text is an ellipsis and the newest
        // five, while the title still counts 7.
        const auto first = held.size() > SummaryLines ? held.end() - SummaryLines : held.begin();
        if (first != held.begin()) {
            lines << QStringLiteral("…");
        }
        for (auto entry = first; entry != held.end(); ++entry) {
            lines << summary(entry->report);
        }
        send(target,
             QStringLiteral("%1: %2 changes since %3")
                 .arg(QString::fromStdString(target))
                 .arg(held.size())
                 .arg(held.front().when.toString(QStringLiteral("HH:mm:ss"))),
             lines.join(QLatin1Char('\n')), urgency(newest));
    }
    // Targets not yet due still wait, and the single-shot timer has run out.
    scheduleHeld();
}

void EventNotifier::scheduleHeld() {
    const auto due = pacing_.nextDue();
    if (!due) {
        return;
    }
    // Rounded up, so that the timer does not fire a fraction of a millisecond before the batch is
    // due: 1.2 ms becomes 2. A time already past becomes 0.
    const auto wait =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(*due - NotificationPacing::Clock::now()),
                 std::chrono::milliseconds(0));
    // The timer is only ever brought forward. With 30 s left, a wait of 45 s changes nothing,
    // while one of 10 s restarts it.
    if (!heldTimer_.isActive() || std::chrono::milliseconds(heldTimer_.remainingTime()) > wait) {
        heldTimer_.start(wait);
    }
}

void EventNotifier::send(const std::string& target, const QString& summary, const QString& body,
                         unsigned char urgency) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                       QString::fromLatin1(Service), QStringLiteral("Notify"));
    // A replaces_id of 0 asks the service for a new notification.
    const auto shown = shownIds_.find(target);
    const unsigned int replaces = shown != shownIds_.end() ? shown->second : 0U;
    QVariantMap hints;
    // The specification wants a byte here; a plain int would travel as another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(urgency)));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    call << QString::fromLatin1(AppName) << replaces << QStringLiteral("vardelo") << summary << body
         << QStringList() << hints << -1;
    // The answer names the notification, which the target's next one replaces; it is read when
    // it comes, never waited for.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The target is captured by value, since the caller's string may be gone when the answer
    // comes. A failed call leaves the last known number in place. deleteLater() is used because
    // the watcher is still emitting its signal.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, target](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<unsigned int> reply = *done;
        if (reply.isValid()) {
            shownIds_[target] = reply.value();
        }
        done->deleteLater();
    });
}
