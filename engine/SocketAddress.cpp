/*
 * Converts between IpAddress and the kernel's socket address structures, and binds through that
 * conversion; both directions go through a typed local and memcpy, so the storage is never read or
 * written as another type.
 */
#include "engine/SocketAddress.h"

#include <array>
#include <cerrno>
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

socklen_t toSocketAddress(const IpAddress& address, std::uint16_t port, sockaddr_storage& socketAddress) {
    // Cleared first, so that no bytes of an earlier address remain, even when 0 is returned.
    socketAddress = sockaddr_storage{};
    if (address.family() == IpAddress::Family::V6) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        std::memcpy(&v6.sin6_addr, address.bytes().data(), sizeof v6.sin6_addr);
        v6.sin6_scope_id = address.scopeId();
        std::memcpy(&socketAddress, &v6, sizeof v6);
        return sizeof v6;
    }
    if (address.family() == IpAddress::Family::V4) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        // Already in network order, unlike the port, so it must not be swapped again.
        v4.sin_addr.s_addr = address.v4NetworkOrder();
        std::memcpy(&socketAddress, &v4, sizeof v4);
        return sizeof v4;
    }
    return 0;
}

int bindTo(int fd, const IpAddress& address) {
    sockaddr_storage socketAddress{};
    const socklen_t length = toSocketAddress(address, 0, socketAddress);
    // No system call is made for an address without a family, so errno is not set: the returned
    // number alone tells the error.
    if (length == 0) {
        return EAFNOSUPPORT;
    }
    return bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0 ? 0 : errno;
}
