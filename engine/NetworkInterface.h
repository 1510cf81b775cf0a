#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The index of the network interface of this name ("eth0"), or nothing when this machine (its
// network namespace) has none of that name.
std::optional<std::uint32_t> networkInterfaceIndex(const std::string& name);
