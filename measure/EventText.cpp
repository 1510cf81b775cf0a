/*
 * Turns events and unanswered results into the English words shown or passed on elsewhere, with no
 * state: each text is built anew from the arguments. startMessage and endMessage take the reason
 * from causeText, which takes a failure's words from causeName; resultText asks causeName
 * directly. The switches have no default case, so a compiler that warns about unhandled
 * enumerators points at a kind or cause added later.
 */
#include "measure/EventText.h"

#include <cstdio>

// EventHook::arguments passes these words to the user's program as its first argument, so changing
// one changes what such a program has to match.
const char* EventText::kindName(RunEvent::Kind kind) {
    switch (kind) {
    case RunEvent::Kind::Outage:
        return "outage";
    case RunEvent::Kind::Slow:
        return "slow";
    case RunEvent::Kind::Lossy:
        return "lossy";
    case RunEvent::Kind::PathMtu:
        return "mtu";
    case RunEvent::Kind::BlackHole:
        return "black-hole";
    case RunEvent::Kind::RouteChange:
        return "route-change";
    }
    return "";
}

const char* EventText::causeName(FailureCause cause) {
    switch (cause) {
    case FailureCause::None:
        return "timed out";
    case FailureCause::HostUnreachable:
        return "host unreachable";
    case FailureCause::NetworkUnreachable:
        return "network unreachable";
    case FailureCause::Prohibited:
        return "prohibited";
    case FailureCause::TtlExceeded:
        return "TTL exceeded";
    case FailureCause::PacketTooBig:
        return "packet too big";
    case FailureCause::Other:
        return "failed";
    }
    return "";
}

std::string EventText::causeText(const RunEvent& event) {
    switch (event.kind) {
    case RunEvent::Kind::Slow:
        return "slow replies";
    case RunEvent::Kind::Lossy:
        // The place can be set after the event began (EventDetector::describeWhere), so the same
        // event may read "heavy loss" at its start and name the place at its end.
        return event.where.empty() ? "heavy loss" : event.where;
    case RunEvent::Kind::PathMtu: {
        std::string text = "path MTU " + std::to_string(event.oldMtu) + " -> " + std::to_string(event.newMtu);
        if (!event.reporterAddress.isNone()) {
            text += ", reported by " + event.reporterAddress.toString();
        }
        return text;
    }
    case RunEvent::Kind::BlackHole:
        return "packets over " + std::to_string(event.newMtu) + " bytes vanish with no \"packet too big\"";
    case RunEvent::Kind::RouteChange:
        // Hop 0 marks a change of the path's length, so just the two host TTLs are read; any other
        // number is the hop whose address changed.
        if (event.hop == 0) {
            return "path from " + std::to_string(event.oldHostTtl) + " to " +
                   std::to_string(event.newHostTtl) + " hops";
        }
        return "hop " + std::to_string(event.hop) + " from " + event.oldAddress.toString() + " to " +
               event.newAddress.toString();
    case RunEvent::Kind::Outage:
        // An outage goes on below, where cause, reporter and place are joined in that order, the
        // last two only when known.
        break;
    }
    std::string text = causeName(event.cause);
    if (!event.reporterAddress.isNone()) {
        text += " from " + event.reporterAddress.toString();
    }
    if (!event.where.empty()) {
        text += ", " + event.where;
    }
    return text;
}

std::string EventText::resultText(const PingResult& result) {
    // Any code but Failed reads as a timeout, so this must be given unanswered requests only: a
    // reply would read "timeout" as well.
    if (result.code != ResultCode::Failed) {
        return "timeout";
    }
    // causeName words None as "timed out", which does not fit a request that failed, so None
    // becomes Other and reads "failed".
    std::string text = causeName(result.cause == FailureCause::None ? FailureCause::Other : result.cause);
    if (result.cause == FailureCause::PacketTooBig && result.mtu != 0) {
        text += ", MTU " + std::to_string(result.mtu);
    }
    if (!result.reporterAddress.isNone()) {
        text += " from " + result.reporterAddress.toString();
    }
    return text;
}

// Whole seconds, cut down, choose the form, and only the first form rounds. 12350 ms gives 12400 /
// 100 = 124 tenths, "12.4 s"; 192999 ms is cut to 192 s, "3 min 12 s"; 7325000 ms is 7325 s, "2 h
// 2 min".
std::string EventText::durationText(std::int64_t milliseconds) {
    char text[48];
    const std::int64_t seconds = milliseconds / 1000;
    if (seconds < 60) {
        // Tenths rounded half up, from whole milliseconds, so that no binary fraction decides.
        const std::int64_t tenths = (milliseconds + 50) / 100;
        std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(tenths / 10),
                      static_cast<long long>(tenths % 10));
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld h %lld min", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60));
    }
    return text;
}

std::string EventText::startMessage(const std::string& host, const RunEvent& event) {
    switch (event.kind) {
    case RunEvent::Kind::Outage:
        return host + " is down: " + causeText(event);
    case RunEvent::Kind::Slow:
        return host + " is slow";
    case RunEvent::Kind::Lossy:
        // Not causeText: without a place it would add "heavy loss", which this sentence already
        // says.
        return host + " is losing requests" + (event.where.empty() ? "" : ": " + event.where);
    case RunEvent::Kind::PathMtu:
        return host + ": " + causeText(event);
    case RunEvent::Kind::BlackHole:
        return host + " is behind an MTU black hole: " + causeText(event);
    case RunEvent::Kind::RouteChange:
        return "The route to " + host + " changed: " + causeText(event);
    }
    return host;
}

std::string EventText::endMessage(const std::string& host, const RunEvent& event) {
    const std::string lost =
        std::to_string(event.lost) + (event.lost == 1 ? " request lost" : " requests lost");
    const std::string after = durationText(event.duration());
    switch (event.kind) {
    case RunEvent::Kind::Outage:
        // The stop ended this outage, not a reply, so the text must not claim that the host is
        // back.
        if (event.endedByStop) {
            return host + " was still down when the run stopped, after " + after + ", " + lost;
        }
        return host + " is back after " + after + ", " + lost;
    case RunEvent::Kind::Slow:
        return host + " is no longer slow after " + after;
    case RunEvent::Kind::Lossy:
        return host + " is no longer losing requests after " + after + ", " + lost;
    case RunEvent::Kind::PathMtu:
        return host + ": " + causeText(event);
    case RunEvent::Kind::BlackHole:
        if (event.endedByStop) {
            return host + " was still behind an MTU black hole when the run stopped, after " + after;
        }
        return host + " is no longer behind an MTU black hole after " + after;
    case RunEvent::Kind::RouteChange:
        // A route change is over where it starts (EventDetector::note), so there is no duration to
        // tell and the start's sentence serves again.
        return startMessage(host, event);
    }
    return host;
}
