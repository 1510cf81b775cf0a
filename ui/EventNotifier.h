#pragma once

#include "measure/EventReport.h"

#include <QString>

// Tells the desktop of events through the freedesktop notification service on the session bus.
// The call goes out without waiting for an answer: without a bus or a service nothing happens,
// and the window never stalls on it.
class EventNotifier {
public:
    static constexpr const char* Service = "org.freedesktop.Notifications";
    static constexpr const char* Path = "/org/freedesktop/Notifications";
    static constexpr const char* AppName = "Kestrane Vardelo";

    // The notification's summary ("gw is down: host unreachable from 192.0.2.1") and body (when
    // the event started, and its worst round trip).
    static QString summary(const EventReport& report);
    static QString body(const EventReport& report);

    // False when there is no session bus to send it on.
    bool notify(const EventReport& report);
};
