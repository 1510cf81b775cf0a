#include "measure/RunStatus.h"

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
        return " No permission to send ICMP";
    case Kind::Stopping:
        return " Stopping ...";
    case Kind::Stopped:
        return " Stopped";
    case Kind::CannotWrite:
        return " Cannot write " + file;
    }
    return {};
}
