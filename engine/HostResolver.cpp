#include "engine/HostResolver.h"

#include <algorithm>
#include <cstring>
#include <idn2.h>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <string>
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
        // ::ffff:192.0.2.1 is an IPv4 address written for IPv6 sockets: no ICMPv6 socket reaches
        // it, and it is pinged over IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&address.sin6_addr)) {
            return IpAddress::fromV4({bytes[12], bytes[13], bytes[14], bytes[15]});
        }
        return IpAddress::fromV6(bytes, address.sin6_scope_id);
    }
    return {};
}

// The name as the resolver must be asked: a name with letters beyond ASCII in its A-label form
// ("bücher.example" as "xn--bcher-kva.example"). The conversion reads the name as UTF-8 whatever
// the locale, which getaddrinfo's AI_IDN does not. Nothing when the name is no valid IDN.
std::optional<std::string> asciiName(const std::string& hostName) {
    if (std::all_of(hostName.begin(), hostName.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return hostName;
    }
    char* converted = nullptr;
    if (idn2_to_ascii_8z(hostName.c_str(), &converted, IDN2_NONTRANSITIONAL) != IDN2_OK) {
        return std::nullopt;
    }
    std::string name(converted);
    idn2_free(converted);
    return name;
}

} // namespace

IpAddress resolveHost(const std::string& hostName, FamilyChoice choice) {
    // The resolver reads a C string: a name with a NUL inside would be cut short and could resolve
    // as some other name.
    if (hostName.find('\0') != std::string::npos) {
        return {};
    }
    // Hints always: without them glibc adds AI_ADDRCONFIG, which on a host whose only
    // non-loopback addresses are link-local IPv6 refuses even "127.0.0.1". One socket type keeps
    // each address from coming back once per type.
    const std::optional<std::string> name = asciiName(hostName);
    if (!name) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name->c_str(), nullptr, &hints, &list) != 0) {
        return {};
    }
    const addrinfo* chosen = nullptr;
    const bool v6First = choice == FamilyChoice::V6First || choice == FamilyChoice::V6Only;
    for (const int wanted : {v6First ? AF_INET6 : AF_INET, v6First ? AF_INET : AF_INET6}) {
        if ((wanted == AF_INET && choice == FamilyChoice::V6Only) ||
            (wanted == AF_INET6 && choice == FamilyChoice::V4Only)) {
            continue;
        }
        for (const addrinfo* entry = list; entry != nullptr && chosen == nullptr; entry = entry->ai_next) {
            if (entry->ai_family == wanted && entry->ai_addr != nullptr) {
                chosen = entry;
            }
        }
        if (chosen != nullptr) {
            break;
        }
    }
    IpAddress address = chosen != nullptr ? fromSocketAddress(*chosen) : IpAddress{};
    freeaddrinfo(list);
    // An IPv4 address written for IPv6 sockets is pinged over IPv4, which is not what V6 asks for.
    const bool otherFamily = (choice == FamilyChoice::V4Only && address.family() != IpAddress::Family::V4) ||
                             (choice == FamilyChoice::V6Only && address.family() != IpAddress::Family::V6);
    if (address.isUnspecified() || otherFamily) {
        return {};
    }
    return address;
}
