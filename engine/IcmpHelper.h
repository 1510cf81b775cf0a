#pragma once

#include "engine/UniqueFd.h"

#include <chrono>
#include <string>

// The small privileged program that opens a raw ICMP socket for us, so that the program itself
// never holds a capability. It takes the address family ("4" or "6"), sends the socket back over
// the Unix socket it finds on its standard input and exits.
namespace IcmpHelper {

constexpr const char* FileName = "vardelo-icmp-helper";

// Where the helper is looked for: next to the running executable (a build tree), then in the
// libexec folder of the installation the executable belongs to, then in the libexec folder the
// build was configured for. The first one that exists, or the last one when none does: that is
// where the installation puts it.
std::string Locate();

// Runs the helper at path for the family (AF_INET or AF_INET6) and returns the raw socket it hands
// over, or an invalid descriptor when it could not (no helper, no capability, no answer within
// limit). Gives up as soon as wakeFd becomes readable (-1: never).
UniqueFd OpenRawSocket(const std::string& path, int family, int wakeFd, std::chrono::milliseconds limit);

} // namespace IcmpHelper
