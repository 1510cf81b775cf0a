#include "measure/SocketFailureText.h"

#include <cerrno>
#include <cstring>

std::string SocketFailureText::text(int error, IpAddress::Family family) {
    const bool v6 = family == IpAddress::Family::V6;
    switch (error) {
    case EPERM:
    case EACCES:
        return NoPermission;
    case EAFNOSUPPORT:
        // A kernel started without IPv6 refuses its sockets; with IPv6 switched off at run time
        // the sockets open but no address is left to send from.
        return v6 ? " IPv6 is switched off on this machine" : " Address family not supported";
    case EADDRNOTAVAIL:
        return v6 ? " IPv6 is switched off on this machine" : " No IPv4 address to send from";
    case EMFILE:
        return " Too many open files";
    case ENFILE:
        return " Too many open files on this machine";
    case ENOBUFS:
    case ENOMEM:
        return " Not enough memory for a socket";
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
        return " This kernel has no ICMP sockets";
    case ETIMEDOUT:
        return " The ICMP helper did not answer";
    case EPROTO:
        return " The ICMP helper did not work";
    case ENOEXEC:
        // A helper left from another version of the program, or no program at all.
        return " The ICMP helper belongs to another version";
    default:
        break;
    }
    const char* name = strerrorname_np(error);
    return std::string(" Cannot send ICMP (") + (name != nullptr ? name : "error " + std::to_string(error)) +
           ")";
}
