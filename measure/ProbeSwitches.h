#pragma once

#include "engine/ProbeOptions.h"

#include <string>

// The switches that send probes as these options and this source (an address or an interface, as
// -I takes it) do, as the command line writes them, in a fixed order and only those that differ
// from a plain echo: "-M do -T 5 -Q 184 -I eth1 -6"; empty for a plain echo. The source is one
// that Start took, an address or an interface's name, neither of which holds a blank.
std::string probeSwitches(const ProbeOptions& options, const std::string& source);
