/*
 * Reduces ICMP errors and refused sends to the few causes that get reported. Both functions are
 * plain lookups without state, one keyed by family, type and code, the other by errno value.
 * Whatever they do not list becomes Other, so a failure never comes out as None.
 */
#include "engine/FailureCause.h"

#include "engine/IcmpPacket.h"

#include <cerrno>

FailureCause failureCauseOfIcmp(IpAddress::Family family, std::uint8_t type, std::uint8_t code) {
    using namespace IcmpPacket;
    // The numbers mean nothing without the family: destination unreachable with code 1 is
    // Prohibited for IPv6 but HostUnreachable for IPv4. A family of None takes the IPv4 path.
    if (family == IpAddress::Family::V6) {
        switch (type) {
        case V6DestinationUnreachableType:
            // RFC 4443: 0 no route, 1 administratively prohibited, 2 beyond the source's scope,
            // 3 address unreachable, 4 port unreachable, 5 source policy, 6 reject route.
            switch (code) {
            case 0:
            case 2:
                return FailureCause::NetworkUnreachable;
            case 1:
            case 5:
            case 6:
                return FailureCause::Prohibited;
            case 3:
                return FailureCause::HostUnreachable;
            default:
                return FailureCause::Other;
            }
        case V6PacketTooBigType:
            return FailureCause::PacketTooBig;
        case V6TimeExceededType:
            return code == 0 ? FailureCause::TtlExceeded : FailureCause::Other;
        default:
            return FailureCause::Other;
        }
    }
    switch (type) {
    case DestinationUnreachableType:
        // RFC 792 and RFC 1812: the network codes (0, 6, 9, 11), the host codes (1, 7, 10, 12),
        // fragmentation needed (4) and the administrative filters (13, 14, 15).
        switch (code) {
        case 0:
        case 6:
        case 11:
            return FailureCause::NetworkUnreachable;
        case 1:
        case 7:
        case 12:
            return FailureCause::HostUnreachable;
        case 4:
            return FailureCause::PacketTooBig;
        // Codes 9 and 10 report a prohibited network or host, so they join the filters and not the
        // unreachable groups.
        case 9:
        case 10:
        case 13:
        case 14:
        case 15:
            return FailureCause::Prohibited;
        default:
            return FailureCause::Other;
        }
    case TimeExceededType:
        // Code 1 is a fragment reassembly time-out, which has nothing to do with the TTL.
        return code == 0 ? FailureCause::TtlExceeded : FailureCause::Other;
    default:
        return FailureCause::Other;
    }
}

FailureCause failureCauseOfSendError(int error) {
    switch (error) {
    case EHOSTUNREACH:
        return FailureCause::HostUnreachable;
    case ENETUNREACH:
        return FailureCause::NetworkUnreachable;
    case EACCES:
    case EPERM:
        return FailureCause::Prohibited;
    case EMSGSIZE:
        return FailureCause::PacketTooBig;
    // Errors of the helper channel, such as EPIPE, ETIMEDOUT and EINVAL, also end here.
    default:
        return FailureCause::Other;
    }
}
