#pragma once

#include "engine/IpAddress.h"

#include <sys/socket.h>

// The address a socket call filled in (a reply's peer, an error's offender), as the one address
// type the engine reports; none for a family other than IPv4 and IPv6.
IpAddress fromSocketAddress(const sockaddr_storage& address);
