#pragma once

#include "engine/ProbeOptions.h"
#include "measure/RoundTripDisplay.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What vardelo-cli was asked to do. The switches are the window's, with the values it takes
// (-i clamped to 10..5000 ms, -b to 1..65500 bytes), and the program's own: -j for JSON lines and
// --metrics for the Prometheus feed. Unlike the window, which shrugs off what it cannot use, a
// script's command line that says something the program cannot do is refused with the reason.
struct CliArguments {
    struct ListenAddress {
        // As given: an IPv4 or IPv6 address (brackets around an IPv6 one dropped).
        std::string address;
        std::uint16_t port = 0;
    };

    std::int32_t interval = 100;
    std::int32_t payloadSize = 32;
    // 0: until interrupted.
    std::int32_t requestCount = 0;
    // Lines give the kernel's microseconds unless -u 0 asks for the window's whole milliseconds.
    RoundTripDisplay display = RoundTripDisplay::Fractions;
    std::string recordFile;
    std::string eventProgram;
    std::optional<std::int32_t> slowThresholdMilliseconds;
    std::optional<double> lossThresholdPercent;
    bool jsonLines = false;
    // -P 1: each host's path MTU watched in the background.
    bool watchPathMtu = false;
    // -t 1: the host's path, the host at the interval and each hop on the way as a target.
    bool tracePath = false;
    std::optional<ListenAddress> metrics;
    // -M, -T, -Q, -4 and -6: how the probes go on the wire, as in the window.
    ProbeOptions probeOptions;
    // -I: a source address of the machine, or the interface the probes leave by; empty: neither.
    std::string probeSource;
    // As typed, and the hosts it names in order.
    std::string hostText;
    std::vector<std::string> hosts;
};

struct CliCommand {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::UsageError;
    CliArguments arguments;
    // Why the command line was refused (UsageError), one line without its end.
    std::string error;
};

// arguments: the process's, the program itself not included.
CliCommand parseCliArguments(std::span<const std::string_view> arguments);
// The synopsis and the switches, for --help and after a usage error.
std::string cliUsage();
// "127.0.0.1:9374", "[::1]:9374", "0.0.0.0:9374", and a port alone ("9374", ":9374") on loopback;
// none for anything else.
std::optional<CliArguments::ListenAddress> parseListenAddress(std::string_view text);
