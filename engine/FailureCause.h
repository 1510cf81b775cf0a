#pragma once

#include "engine/IpAddress.h"

#include <cstdint>

// Why an echo request failed: the ICMP error that came back for it, or the error the kernel
// refused its send with. The kinds are those a user can act on; any other error is Other.
enum class FailureCause : std::uint8_t {
    None,
    HostUnreachable,
    NetworkUnreachable,
    Prohibited,
    TtlExceeded,
    PacketTooBig,
    Other,
};

// The cause an ICMP (IPv4) or ICMPv6 (IPv6) error of this type and code names.
FailureCause failureCauseOfIcmp(IpAddress::Family family, std::uint8_t type, std::uint8_t code);
// The cause a refused send's error number names: the kernel's own routes answer EHOSTUNREACH,
// ENETUNREACH, EACCES (a prohibit route) and EMSGSIZE without a packet on the wire.
FailureCause failureCauseOfSendError(int error);
