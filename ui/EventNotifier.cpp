/*
 * Turns an event report into a summary line and a body text, and sends both as one method call to
 * the desktop's notification service over the session bus. The texts come from static functions
 * that need no bus; notify() joins them and only hands the message over.
 */
#include "ui/EventNotifier.h"

#include "measure/EventCsv.h"
#include "measure/EventText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

QString EventNotifier::summary(const EventReport& report) {
    const bool started = report.change == EventDetector::Change::Kind::Started;
    return QString::fromStdString(started ? EventText::startMessage(report.host, report.event)
                                          : EventText::endMessage(report.host, report.event));
}

QString EventNotifier::body(const EventReport& report) {
    QString text = QString::fromLatin1(EventText::kindName(report.event.kind));
    // Both parts are optional: without an address or a time zero the body is shorter, down to the
    // bare kind name.
    if (!report.address.IsNone()) {
        text += QStringLiteral(" of %1").arg(QString::fromStdString(report.address.ToString()));
    }
    if (report.runTimeZeroUtc) {
        // Epoch milliseconds of the run's zero plus the event's offset: a zero at 12:00:00 and an
        // offset of 90500 ms read "since 12:01:30" in local time, the half second being cut off.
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

bool EventNotifier::notify(const EventReport& report) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // The arguments must match the signature below in order and type: 0U replaces no earlier
    // notification, and -1 leaves the display time to the service.
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                       QString::fromLatin1(Service), QStringLiteral("Notify"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    call << QString::fromLatin1(AppName) << 0U << QStringLiteral("vardelo") << summary(report) << body(report)
         << QStringList() << QVariantMap() << -1;
    // True means the message was queued for sending, not that a notification appeared.
    return bus.send(call);
}
