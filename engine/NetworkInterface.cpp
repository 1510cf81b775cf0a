/*
 * Answers questions about this machine's interfaces and about address literals by asking the C
 * library, keeping no state between calls. Socket addresses the library returns are copied into
 * zeroed, full-size storage before conversion to IpAddress, and its lists are freed before
 * returning. Failures come back as nothing, an empty name or false, without the reason.
 */
#include "engine/NetworkInterface.h"

#include "engine/SocketAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

std::optional<std::uint32_t> networkInterfaceIndex(const std::string& name) {
    // IF_NAMESIZE counts the terminator, so a name of that length cannot belong to an interface.
    // Index 0 is never a real interface and stands for failure here.
    const unsigned index = name.empty() || name.size() >= IF_NAMESIZE ? 0 : if_nametoindex(name.c_str());
    if (index == 0) {
        return std::nullopt;
    }
    return index;
}

std::string networkInterfaceName(std::uint32_t index) {
    char name[IF_NAMESIZE] = {};
    return index != 0 && if_indextoname(index, name) != nullptr ? std::string(name) : std::string();
}

std::optional<IpAddress> addressLiteral(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    if (text.find(':') == std::string::npos) {
        // The dotted quad only: the resolver's numeric form would also take "100" for 0.0.0.100.
        in_addr v4{};
        if (inet_pton(AF_INET, text.c_str(), &v4) != 1) {
            return std::nullopt;
        }
        return IpAddress::fromV4NetworkOrder(v4.s_addr);
    }
    // Numeric only: no lookup is made, and a zone ("%eth0") is read as the resolver reads it.
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    // One socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0) {
        return std::nullopt;
    }
    sockaddr_storage address{};
    // Copied before the list is freed, and never beyond the storage.
    std::memcpy(&address, list->ai_addr, std::min<std::size_t>(list->ai_addrlen, sizeof address));
    freeaddrinfo(list);
    const IpAddress literal = fromSocketAddress(address);
    return literal.isNone() ? std::nullopt : std::optional<IpAddress>(literal);
}

bool isLocalAddress(const IpAddress& address) {
    ifaddrs* interfaces = nullptr;
    // None is rejected first, before there is a list to free.
    if (address.isNone() || getifaddrs(&interfaces) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
        // getifaddrs also lists interfaces without an address, and entries of other families such
        // as link-layer ones.
        if (entry->ifa_addr == nullptr ||
            (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
            continue;
        }
        sockaddr_storage local{};
        // Only the size of the entry's own family is read, since an IPv4 entry need not have room
        // for a sockaddr_in6.
        std::memcpy(&local, entry->ifa_addr,
                    entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        const IpAddress candidate = fromSocketAddress(local);
        // A link-local address is the machine's on the interface its zone names; an address
        // without a zone matches on any.
        found =
            candidate.family() == address.family() &&
            std::equal(candidate.bytes().begin(), candidate.bytes().end(), address.bytes().begin()) &&
            (address.scopeId() == 0 || candidate.scopeId() == 0 || candidate.scopeId() == address.scopeId());
    }
    freeifaddrs(interfaces);
    return found;
}
