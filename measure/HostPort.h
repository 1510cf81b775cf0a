#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A target as the host field writes it: a host, or a host and a TCP port to probe with connects
// ("example.org:443", "192.0.2.1:80", "[2001:db8::1]:443"). A plain IPv6 literal ("2001:db8::1",
// "fe80::1%eth0") holds more than one colon and no brackets, and names no port.
struct HostPort {
    std::string host;
    // 0: no port, an echo target.
    std::uint16_t port = 0;
    // A port was written but is no number from 1 to 65535 ("host:0", "host:70000", "host:http").
    bool badPort = false;

    static HostPort parse(std::string_view text);
};
