#pragma once

#include "engine/ProbeOptions.h"

#include <string>

// The switches that send probes as these options and this source (an address or an interface, as
// -I takes it) do, as the command line writes them, in a fixed order and only those that differ
// from a plain echo: "-M do -T 5 -Q 184 -I eth1 -6"; empty for a plain echo. A source with a
// blank or a quote is written in double quotes.
std::string probeSwitches(const ProbeOptions& options, const std::string& source);
