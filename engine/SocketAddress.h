#pragma once

#include "engine/IpAddress.h"

#include <cstdint>
#include <sys/socket.h>

// The address a socket call filled in (a reply's peer, an error's offender), as the one address
// type the engine reports; none for a family other than IPv4 and IPv6.
IpAddress fromSocketAddress(const sockaddr_storage& address);

// The socket address of an IPv4 or IPv6 address (with its zone) and a port in host order, and its
// length; 0 for no address.
socklen_t toSocketAddress(const IpAddress& address, std::uint16_t port, sockaddr_storage& socketAddress);

// Binds the socket to the address (port 0: one the kernel chooses). Returns 0 or the error number.
int bindTo(int fd, const IpAddress& address);
