#pragma once

#include <cstdint>
#include <string>

// The first IPv4 address of the name's address list, in the list's order, in network byte order;
// 0 when the name does not resolve, has no IPv4 address, or is 0.0.0.0.
std::uint32_t ResolveFirstIPv4(const std::string& hostName);
