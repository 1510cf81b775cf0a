#pragma once

#include <fstream>
#include <unistd.h>

// Whether this process may send ICMP echo requests: as root, or with its group inside
// net.ipv4.ping_group_range (the datagram socket's permission). Tests that ping loopback skip
// without it.
inline bool canSendIcmp() {
    if (geteuid() == 0) {
        return true;
    }
    std::ifstream file("/proc/sys/net/ipv4/ping_group_range");
    long low = 1;
    long high = 0;
    file >> low >> high;
    const long group = static_cast<long>(getegid());
    return low <= group && group <= high;
}
