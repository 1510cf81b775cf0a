#pragma once

#include "engine/IpAddress.h"
#include "measure/EventDetector.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// An event that started or ended, with what a listener needs to tell it outside the window: the
// host as the user typed it, the address pinged and the wall clock of the run's time 0.
struct EventReport {
    EventDetector::Change::Kind change = EventDetector::Change::Kind::Started;
    RunEvent event;
    std::string host;
    IpAddress address;
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc;
};

// Called on the window thread, as the results that make the event are counted.
using EventListener = std::function<void(const EventReport& report)>;
