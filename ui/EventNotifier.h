#pragma once

#include "measure/EventReport.h"
#include "ui/NotificationPacing.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <map>
#include <string>
#include <vector>

// Tells the desktop of events through the freedesktop notification service on the session bus.
// The call goes out without waiting for an answer: without a bus or a service nothing happens,
// and the window never stalls on it.
//
// A target has one notification on the desktop: each one replaces the one before it. At most one
// goes out per target in a period (a minute); what comes within it is held, and at its end goes
// out as one summary. An outage that starts is critical; everything else is of normal urgency.
class EventNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Service = "org.freedesktop.Notifications";
    static constexpr const char* Path = "/org/freedesktop/Notifications";
    static constexpr const char* AppName = "Kestrane Vardelo";
    static constexpr std::chrono::milliseconds DefaultPeriod = std::chrono::minutes(1);
    // The urgency hint's levels.
    static constexpr unsigned char NormalUrgency = 1;
    static constexpr unsigned char CriticalUrgency = 2;
    // Held notifications a summary lists, newest last.
    static constexpr int SummaryLines = 5;

    explicit EventNotifier(std::chrono::milliseconds period = DefaultPeriod);
    // From the next notification on; zero paces nothing.
    void setPeriod(std::chrono::milliseconds period) { pacing_.setPeriod(period); }

    // The notification's summary ("gw is down: host unreachable from 192.0.2.1") and body (when
    // the event started, and its worst round trip).
    static QString summary(const EventReport& report);
    static QString body(const EventReport& report);
    static unsigned char urgency(const EventReport& report);

    // False when there is no session bus to send it on.
    bool notify(const EventReport& report);

private:
    struct Held {
        EventReport report;
        QDateTime when;
    };

    static std::string targetOf(const EventReport& report);
    void send(const std::string& target, const QString& summary, const QString& body, unsigned char urgency);
    void sendHeld();
    void scheduleHeld();

    NotificationPacing pacing_;
    std::map<std::string, std::vector<Held>> held_;
    // The number the service gave each target's last notification, which the next one replaces.
    std::map<std::string, unsigned int> shownIds_;
    QTimer heldTimer_;
};
