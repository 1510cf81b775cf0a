#pragma once

#include "engine/IpAddress.h"

#include <string>

// What the status line says when a run cannot reach the network, from the error number that kept
// its socket from opening (or the helper from sending) and the family of the address: the
// permission text for EPERM and EACCES, the cause in plain words for the others.
namespace SocketFailureText {

constexpr const char* NoPermission = " No permission to send ICMP";

std::string text(int error, IpAddress::Family family);

} // namespace SocketFailureText
