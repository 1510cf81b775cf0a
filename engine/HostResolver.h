#pragma once

#include "engine/IpAddress.h"

#include <string>

// The address a run pings: the first IPv4 address of the name's address list, in the list's
// order, else its first IPv6 address. No address when the name does not resolve or its chosen
// address is unspecified (0.0.0.0, ::). The choice may put IPv6 first instead, or take one family
// only (none when the name has no address of it).
enum class FamilyChoice { V4First, V6First, V4Only, V6Only };
IpAddress resolveHost(const std::string& hostName, FamilyChoice choice = FamilyChoice::V4First);
