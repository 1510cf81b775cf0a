#include "engine/HostResolver.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

IpAddress fromSocketAddress(const addrinfo& entry) {
    if (entry.ai_family == AF_INET && entry.ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in address{};
        std::memcpy(&address, entry.ai_addr, sizeof address);
        return IpAddress::fromV4NetworkOrder(address.sin_addr.s_addr);
    }
    if (entry.ai_family == AF_INET6 && entry.ai_addrlen >= sizeof(sockaddr_in6)) {
        sockaddr_in6 address{};
        std::memcpy(&address, entry.ai_addr, sizeof address);
        std::array<std::uint8_t, IpAddress::V6Size> bytes{};
        std::memcpy(bytes.data(), &address.sin6_addr, bytes.size());
        return IpAddress::fromV6(bytes, address.sin6_scope_id);
    }
    return {};
}

} // namespace

IpAddress resolveHost(const std::string& hostName) {
    // The resolver reads a C string: a name with a NUL inside would be cut short and could resolve
    // as some other name.
    if (hostName.find('\0') != std::string::npos) {
        return {};
    }
    // Hints always: without them glibc adds AI_ADDRCONFIG, which on a host whose only
    // non-loopback addresses are link-local IPv6 refuses even "127.0.0.1". One socket type keeps
    // each address from coming back once per type. AI_IDN lets internationalised names through.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_IDN;
    addrinfo* list = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &list) != 0) {
        return {};
    }
    const addrinfo* chosen = nullptr;
    for (const int family : {AF_INET, AF_INET6}) {
        for (const addrinfo* entry = list; entry != nullptr && chosen == nullptr; entry = entry->ai_next) {
            if (entry->ai_family == family && entry->ai_addr != nullptr) {
                chosen = entry;
            }
        }
        if (chosen != nullptr) {
            break;
        }
    }
    IpAddress address = chosen != nullptr ? fromSocketAddress(*chosen) : IpAddress{};
    freeaddrinfo(list);
    return address.isUnspecified() ? IpAddress{} : address;
}
