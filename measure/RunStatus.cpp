/*
 * Turns a status value into its line of text: the kind picks the wording, and the other fields are
 * read only for the kinds that need them.
 */
#include "measure/RunStatus.h"

#include "measure/SocketFailureText.h"

std::string RunStatus::text() const {
    switch (kind) {
    case Kind::Empty:
        return {};
    case Kind::EnterHost:
        return " Please enter target hostname";
    case Kind::Resolving:
        return " Resolving IP address ...";
    case Kind::Pinging:
        return " Pinging " + address.ToString();
    case Kind::CannotResolve:
        return " Cannot resolve IP address";
    case Kind::NoPermission:
        return SocketFailureText::NoPermission;
    case Kind::SocketFailed:
        // The family matters because the same error number can read differently for IPv4 and IPv6.
        return SocketFailureText::text(error, address.family());
    case Kind::Stopping:
        return " Stopping ...";
    case Kind::Stopped:
        return " Stopped";
    case Kind::CannotWrite:
        return " Cannot write " + file;
    case Kind::Reviewing:
        return " Reviewing " + file;
    case Kind::CannotRead:
        return " Cannot read " + file + ": " + detail;
    }
    // Reached only if kind holds none of its named values, as every case above returns.
    return {};
}
