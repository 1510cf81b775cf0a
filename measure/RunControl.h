#pragma once

#include "engine/IpAddress.h"
#include "engine/PingResult.h"
#include "engine/ProbeOptions.h"
#include "engine/SocketAccess.h"

#include <cstdint>
#include <optional>
#include <span>

// What the refresh cycle needs from the run it serves: the current pinger's resolution outcome,
// the one stop routine, and word of each stretch of results it has counted. Called on the
// window thread.
class RunControl {
public:
    struct Resolution {
        IpAddress resolvedAddress; // none: the name did not resolve
        SocketAccess socketAccess = SocketAccess::Unknown;
        int socketError = 0; // why the socket did not open (Denied, Failed)
        // The probe option the kernel refused (Failed), and the options the run was to send with.
        RefusedOption refusedOption = RefusedOption::None;
        ProbeOptions probeOptions{};
    };

    virtual ~RunControl() = default;

    // The current pinger's outcome, or nothing when no run exists (no pinger).
    virtual std::optional<Resolution> currentResolution() const = 0;
    // How the helper the current run sends through went away, once it has; the run sends nothing
    // more then. Set only after the run's last result is handed over.
    virtual std::optional<HelperEnd> helperEnd() const { return std::nullopt; }

    // Ends the current run, if any, and waits for its worker; the run no longer exists afterwards.
    virtual void StopRun() = 0;

    // Results have just been counted, in order; the first one's place among the run's counted
    // results is firstSequence (1 for the run's first), so the last one's is the new sentCount.
    // Told before a limit the last of them reaches ends the run.
    virtual void resultsCounted(std::int64_t /*firstSequence*/, std::span<const PingResult> /*results*/) {}
};
