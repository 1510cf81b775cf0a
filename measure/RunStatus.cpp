/*
 * Turns a run's status into the line of text the window shows. The two factories here put the
 * variable part of the message, such as an interface name or a helper's exit status, into detail
 * when the status is made, so wording it later needs neither the probe options nor the wait
 * status. text() then picks the sentence by kind and passes refused options on to
 * optionRefusedText(), which shares its fallback wording with plain socket failures.
 */
#include "measure/RunStatus.h"

#include "engine/NetworkInterface.h"
#include "measure/SocketFailureText.h"

#include <cerrno>
#include <cstring>
#include <sys/wait.h>

namespace {

// Gives the symbolic name, such as "EINVAL", and for a number the C library has no name for, the
// number itself, as in "error 9999".
std::string errorName(int error) {
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : "error " + std::to_string(error);
}

std::string helperEndText(const HelperEnd& end) {
    // Tested first, so the wait status is not read for a helper that merely fell silent.
    if (!end.answering) {
        return "it stopped answering";
    }
    // The signal number means something only when WIFSIGNALED holds. A wait status of 9 gives
    // "killed by signal 9 (SIGKILL)", one of 256 gives "exit status 1".
    if (WIFSIGNALED(end.waitStatus)) {
        // sigabbrev_np leaves out the "SIG" prefix and returns null for a signal it does not know;
        // the number then stands alone.
        const char* name = sigabbrev_np(WTERMSIG(end.waitStatus));
        return "killed by signal " + std::to_string(WTERMSIG(end.waitStatus)) +
               (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
    }
    return "exit status " + std::to_string(WEXITSTATUS(end.waitStatus));
}

} // namespace

RunStatus RunStatus::optionRefused(RefusedOption option, int error, const IpAddress& address,
                                   const ProbeOptions& options) {
    std::string value;
    switch (option) {
    case RefusedOption::Source:
        value = options.sourceAddress.toString();
        break;
    case RefusedOption::Interface:
        value = networkInterfaceName(options.interfaceIndex);
        // An interface without a name is told by its number, worded to follow "interface" in the
        // final sentence: "refuses interface of index 7".
        if (value.empty()) {
            value = "of index " + std::to_string(options.interfaceIndex);
        }
        break;
    case RefusedOption::TypeOfService:
        value = std::to_string(options.typeOfService);
        break;
    // These have no value to show, and their messages do not use detail.
    case RefusedOption::Fragmentation:
    case RefusedOption::None:
        break;
    }
    RunStatus status{Kind::OptionRefused, address, {}, error, std::move(value)};
    // Set apart because the initialiser above ends at detail; left at None, text() would give the
    // general socket message instead.
    status.option = option;
    return status;
}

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
        // detail is empty while replies are expected and holds the newest ICMP error otherwise.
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
    case Kind::NoSourceAddress:
        return " Cannot ping from " + detail + ": this machine has no such address";
    case Kind::OptionRefused:
        return optionRefusedText();
    case Kind::HelperEnded:
        return " The ICMP helper ended: " + detail;
    case Kind::CannotRun:
        return " Cannot run " + file + ": " + detail;
    case Kind::EventsDropped:
        return " Events dropped: " + file + " falls behind";
    case Kind::NoMetrics:
        return " No metrics: " + detail;
    }
    // Every kind returns above, so only a value outside the enumeration gets here.
    return {};
}

std::string RunStatus::optionRefusedText() const {
    switch (option) {
    case RefusedOption::Source:
        // The one case that names the target too, since the mismatch is between both addresses.
        if (error == EAFNOSUPPORT) {
            return " Cannot ping " + address.toString() + " from " + detail +
                   ": the addresses are not of one family";
        }
        if (error == EADDRNOTAVAIL) {
            return " Cannot ping from " + detail + ": this machine has no such address";
        }
        if (error == EOPNOTSUPP) {
            return " Cannot ping from " + detail + " through the ICMP helper";
        }
        return " Cannot ping from " + detail + " (" + errorName(error) + ")";
    case RefusedOption::Interface:
        return " Cannot ping: the kernel refuses interface " + detail + " (" + errorName(error) + ")";
    case RefusedOption::TypeOfService:
        return " Cannot ping: the kernel refuses type of service " + detail + " (" + errorName(error) + ")";
    case RefusedOption::Fragmentation:
        return " Cannot ping: the kernel refuses to forbid fragmenting (" + errorName(error) + ")";
    case RefusedOption::None:
        break;
    }
    // Without a refused option, the error is worded as for a socket that would not open.
    return SocketFailureText::text(error, address.family());
}
