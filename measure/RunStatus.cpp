#include "measure/RunStatus.h"

#include "measure/SocketFailureText.h"

#include <cstring>
#include <sys/wait.h>

namespace {

std::string helperEndText(const HelperEnd& end) {
    if (!end.answering) {
        return "it stopped answering";
    }
    if (WIFSIGNALED(end.waitStatus)) {
        const char* name = sigabbrev_np(WTERMSIG(end.waitStatus));
        return "killed by signal " + std::to_string(WTERMSIG(end.waitStatus)) +
               (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
    }
    return "exit status " + std::to_string(WEXITSTATUS(end.waitStatus));
}

} // namespace

RunStatus RunStatus::helperEnded(const HelperEnd& end) {
    return {Kind::HelperEnded, {}, {}, 0, helperEndText(end)};
}

std::string RunStatus::text() const {
    switch (kind) {
    case Kind::Empty:
        return {};
    case Kind::EnterHost:
        return " Please enter target hostname";
    case Kind::Resolving:
        return " Resolving IP address ...";
    case Kind::Pinging:
        return " Pinging " + address.toString() + (detail.empty() ? std::string() : ": " + detail);
    case Kind::CannotResolve:
        return " Cannot resolve IP address";
    case Kind::NoPermission:
        return SocketFailureText::NoPermission;
    case Kind::SocketFailed:
        return SocketFailureText::text(error, address.family());
    case Kind::Stopping:
        return " Stopping ...";
    case Kind::Stopped:
        return " Stopped";
    case Kind::CannotWrite:
        return " Cannot write " + file;
    case Kind::NeedsInterface:
        return " Cannot ping " + detail + ": a link-local address needs %interface";
    case Kind::BadPort:
        return " Cannot ping " + detail + ": the port must be a number from 1 to 65535";
    case Kind::NoInterface:
        return " Cannot ping: this machine has no interface " + detail;
    case Kind::Reviewing:
        return " Reviewing " + file;
    case Kind::CannotRead:
        return " Cannot read " + file + ": " + detail;
    case Kind::HelperEnded:
        return " The ICMP helper ended: " + detail;
    case Kind::CannotRun:
        return " Cannot run " + file + ": " + detail;
    case Kind::EventsDropped:
        return " Events dropped: " + file + " falls behind";
    case Kind::NoMetrics:
        return " No metrics: " + detail;
    }
    return {};
}
