#pragma once

#include "engine/IpAddress.h"

#include <cstdint>
#include <optional>
#include <string>

// The index of the network interface of this name ("eth0"), or nothing when this machine (its
// network namespace) has none of that name.
std::optional<std::uint32_t> networkInterfaceIndex(const std::string& name);

// The name of the interface of this index; empty when there is none.
std::string networkInterfaceName(std::uint32_t index);

// The address an IPv4 or IPv6 literal stands for ("192.0.2.1", "2001:db8::1", "fe80::1%eth0"),
// or nothing when the text is no address literal (a name, an interface).
std::optional<IpAddress> addressLiteral(const std::string& text);

// Whether an interface of this machine has the address (a source address a bind accepts).
bool isLocalAddress(const IpAddress& address);
