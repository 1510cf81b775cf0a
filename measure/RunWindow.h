#pragma once

#include "engine/IpAddress.h"
#include "engine/PingResult.h"
#include "engine/SocketAccess.h"
#include "measure/Statistics.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Whether a viewport update request asks the chart control to draw the chart again.
enum class ChartRedraw { NotNeeded, Needed };

// What the refresh cycle needs from the window that owns the run: the current pinger's
// resolution outcome, its labels, the stop routine and the chart control's update request.
// The main dialog implements it; everything here is called on the window thread.
class RunWindow {
public:
    struct Resolution {
        IpAddress resolvedAddress; // none: the name did not resolve
        SocketAccess socketAccess = SocketAccess::Unknown;
        int socketError = 0; // why the socket did not open (Denied, Failed)
    };

    virtual ~RunWindow() = default;

    // The current pinger's outcome, or nothing when no run exists (no pinger).
    virtual std::optional<Resolution> currentResolution() const = 0;

    virtual void setStatusText(const std::string& text) = 0;
    virtual void setStatisticsLabelText(StatisticsLabel label, const std::string& text) = 0;

    // Ends the current run, if any, and waits for its worker; the run no longer exists afterwards.
    virtual void StopRun() = 0;

    // The chart control's viewport update request, with the image-map flag clear.
    virtual void requestViewportUpdate(ChartRedraw redraw) = 0;

    // Results have just been counted, in order; the first one's place among the run's counted
    // results is firstSequence (1 for the run's first), so the last one's is the new sentCount.
    // Told before a limit the last of them reaches ends the run.
    virtual void resultsCounted(std::int32_t /*firstSequence*/, std::span<const PingResult> /*results*/) {}
};
