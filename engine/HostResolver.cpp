#include "engine/HostResolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::uint32_t ResolveFirstIPv4(const std::string& hostName) {
    // The resolver reads a C string: a name with a NUL inside would be cut short and could resolve
    // as some other name.
    if (hostName.find('\0') != std::string::npos) {
        return 0;
    }
    addrinfo* list = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, nullptr, &list) != 0) {
        return 0;
    }
    std::uint32_t address = 0;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(list);
    return address;
}
