#include "engine/SocketAddress.h"

#include <array>
#include <cstring>
#include <netinet/in.h>

IpAddress fromSocketAddress(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &address, sizeof v4);
        return IpAddress::fromV4NetworkOrder(v4.sin_addr.s_addr);
    }
    if (address.ss_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &address, sizeof v6);
        std::array<std::uint8_t, IpAddress::V6Size> bytes{};
        std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
        return IpAddress::fromV6(bytes, v6.sin6_scope_id);
    }
    return {};
}
