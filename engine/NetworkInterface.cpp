#include "engine/NetworkInterface.h"

#include <net/if.h>

std::optional<std::uint32_t> networkInterfaceIndex(const std::string& name) {
    const unsigned index = name.empty() || name.size() >= IF_NAMESIZE ? 0 : if_nametoindex(name.c_str());
    if (index == 0) {
        return std::nullopt;
    }
    return index;
}
