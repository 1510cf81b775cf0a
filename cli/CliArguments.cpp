/*
 * Turns the process's arguments into a CliCommand: a run with its settings, a request for help or
 * the version, or a refusal with a one-line reason. parseCliArguments goes through the arguments
 * once from left to right, and each switch is checked and stored as it is met. What depends on the
 * whole line (a host being there, empty or repeated names, path tracing with several hosts,
 * link-local addresses) is checked after that loop, because switches and hosts may come in any
 * order. The first problem found ends the parsing.
 */
#include "cli/CliArguments.h"

#include "measure/PingRun.h"

#include <algorithm>
#include <charconv>

namespace {

// An interval outside its two bounds is moved to the nearer one, and a payload above
// LargestPayload is lowered to it. The two thresholds are treated differently: a value beyond them
// is refused.
constexpr std::int32_t LowestInterval = 10;
constexpr std::int32_t HighestInterval = 5000;
constexpr std::int32_t LargestPayload = 65500;
constexpr std::int32_t HighestSlowThreshold = 60000;
constexpr double HighestLossThreshold = 99.9;

// The whole text has to be the number. from_chars stops at the first character it cannot use, so
// "12ms" leaves end before the "m" and gives none. A leading space or plus sign and a number too
// large for 64 bits give none as well; a minus sign is accepted, so callers check the range.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Same rule as wholeNumber. The fixed format takes no exponent: "1e2" stops at the "e" and is
// refused. from_chars ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> decimalNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Text of nothing but blanks has to leave here: substr throws when it starts at npos.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Every name between commas must be there: "a,,b" or a trailing comma is a typing slip that would
// otherwise quietly ping one host fewer.
std::optional<std::string> emptyHostError(const std::string& text) {
    std::string_view rest = text;
    for (;;) {
        const auto comma = rest.find(',');
        // Without a further comma, comma is npos and substr takes all that is left, so the last
        // entry passes the same check. For "a," the rest after the comma is empty and is refused
        // on the second round; an empty text is refused on the first.
        if (trimmed(rest.substr(0, comma)).empty()) {
            return "the host list \"" + text + "\" has an empty entry";
        }
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(comma + 1);
    }
}

// Starts from a fresh command, so a refusal carries none of the settings read before it.
CliCommand usageError(std::string error) {
    CliCommand command;
    command.action = CliCommand::Action::UsageError;
    command.error = std::move(error);
    return command;
}

} // namespace

std::optional<CliArguments::ListenAddress> parseListenAddress(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // A port alone, or after a bare colon, is on loopback.
    if (text.find(':') == std::string_view::npos || text.front() == ':') {
        // Both "9374" and ":9374" come to 9374. "::1" begins with a colon too, leaves ":1", and is
        // refused as a number.
        const auto port = wholeNumber(text.front() == ':' ? text.substr(1) : text);
        if (!port || *port < 1 || *port > 65535) {
            return std::nullopt;
        }
        return CliArguments::ListenAddress{"127.0.0.1", static_cast<std::uint16_t>(*port)};
    }
    // The last colon parts address and port: "[::1]:9374" gives "[::1]" and "9374". The address
    // cannot be empty here, since text with a leading colon was dealt with above, so front() has a
    // character to read.
    const auto colon = text.rfind(':');
    std::string_view address = text.substr(0, colon);
    if (address.front() == '[') {
        // Three characters are the least that leaves something between the brackets, so "[]" is
        // refused. So is "[::1]" without a port: its last colon lies inside the brackets, and the
        // part before it does not end in one.
        if (address.size() < 3 || address.back() != ']') {
            return std::nullopt;
        }
        address = address.substr(1, address.size() - 2);
    } else if (address.find(':') != std::string_view::npos) {
        // An IPv6 address needs its brackets, or its last group would read as the port.
        return std::nullopt;
    }
    const auto port = wholeNumber(text.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535) {
        return std::nullopt;
    }
    return CliArguments::ListenAddress{std::string(address), static_cast<std::uint16_t>(*port)};
}

CliCommand parseCliArguments(std::span<const std::string_view> arguments) {
    CliCommand command;
    command.action = CliCommand::Action::Run;
    CliArguments& parsed = command.arguments;
    // Kept apart from hostText so that an empty argument counts as a host list: it is refused for
    // its empty entry, not for a missing host.
    bool hostGiven = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // Help and version return at once, and nothing to their right is looked at. A mistake to
        // their left has already been refused by then.
        if (argument == "-h" || argument == "--help") {
            command.action = CliCommand::Action::Help;
            return command;
        }
        if (argument == "--version") {
            command.action = CliCommand::Action::Version;
            return command;
        }
        if (argument == "-j") {
            parsed.jsonLines = true;
            continue;
        }
        // As in ping, and in the window: no value.
        if (argument == "-4" || argument == "-6" || argument == "/4" || argument == "/6") {
            // The digit is the second character in all four spellings. When several are given, the
            // last one counts.
            parsed.probeOptions.family = argument[1] == '4' ? IpAddress::Family::V4 : IpAddress::Family::V6;
            continue;
        }
        // A lone "-" or "/" is too short for a switch and is taken as the host list. The size is
        // tested first, which also keeps argument[0] from being read in an empty argument.
        const bool isSwitch = argument.size() > 1 && (argument[0] == '-' || argument[0] == '/');
        if (!isSwitch) {
            // A list typed with a space after its comma, a, b without quotes, arrives as two
            // arguments and ends here.
            if (hostGiven) {
                return usageError("one host list, please: name several hosts as one, separated by commas "
                                  "(\"a,b\")");
            }
            hostGiven = true;
            parsed.hostText = std::string(argument);
            continue;
        }
        // One character is dropped, so --metrics keeps its second dash and is compared as
        // "-metrics".
        const std::string_view name = argument.substr(1);
        // This list and the branches below have to be changed together. A name added only here
        // would fall into the last branch and have its value read as a listen address; one added
        // only below would be refused as unknown.
        const bool known = name == "i" || name == "b" || name == "n" || name == "u" || name == "o" ||
                           name == "e" || name == "s" || name == "l" || name == "t" || name == "-metrics" ||
                           name == "M" || name == "T" || name == "Q" || name == "I" || name == "P";
        if (!known) {
            return usageError("unknown switch " + std::string(argument));
        }
        if (index + 1 >= arguments.size()) {
            return usageError("switch " + std::string(argument) + " needs a value");
        }
        // The next argument is the value whatever it looks like: "-o -h" records to a file named
        // "-h" and shows no help. Moving index here keeps the loop from reading the value again as
        // an argument.
        const std::string_view value = arguments[++index];
        // Tried for every switch; those that take text or a decimal leave the result unused, so a
        // value that is no whole number matters only where a branch tests it.
        const auto number = wholeNumber(value);
        // Serves the text switches too: what is the phrase that completes "takes ... , not".
        const auto needNumber = [&](std::string_view what) {
            return usageError("switch " + std::string(argument) + " takes " + std::string(what) + ", not \"" +
                              std::string(value) + "\"");
        };
        if (name == "i") {
            if (!number) {
                return needNumber("an interval in milliseconds");
            }
            // Clamped as 64 bits and narrowed afterwards, so a huge number cannot wrap: 3 becomes
            // 10 and 9000000000 becomes 5000.
            parsed.interval =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(*number, LowestInterval, HighestInterval));
        } else if (name == "b") {
            // Uneven on purpose of the range: 0 is refused, while 70000 is lowered to 65500.
            if (!number || *number < 1) {
                return needNumber("a payload size in bytes (1 to 65500)");
            }
            parsed.payloadSize = static_cast<std::int32_t>(std::min<std::int64_t>(*number, LargestPayload));
        } else if (name == "n") {
            // The upper limit keeps the cast to 32 bits exact.
            if (!number || *number < 0 || *number > INT32_MAX) {
                return needNumber("a count of requests (0 for no end)");
            }
            parsed.requestCount = static_cast<std::int32_t>(*number);
        } else if (name == "u") {
            if (!number || (*number != 0 && *number != 1)) {
                return needNumber("1 (fractions of a millisecond) or 0 (whole milliseconds)");
            }
            parsed.display = *number == 1 ? RoundTripDisplay::Fractions : RoundTripDisplay::WholeMilliseconds;
        } else if (name == "o") {
            // An empty value here or for -e amounts to leaving the switch out, since CliRun takes
            // an empty string as no recording and no program.
            parsed.recordFile = std::string(value);
        } else if (name == "e") {
            parsed.eventProgram = std::string(value);
        } else if (name == "s") {
            if (!number || *number < 1 || *number > HighestSlowThreshold) {
                return needNumber("a round trip in milliseconds (1 to 60000)");
            }
            parsed.slowThresholdMilliseconds = static_cast<std::int32_t>(*number);
        } else if (name == "l") {
            // The one switch with a decimal value, so number is not used. The share stays in
            // percent here; CliRun divides it by 100.
            const auto percent = decimalNumber(value);
            if (!percent || *percent < 0 || *percent > HighestLossThreshold) {
                return needNumber("a share of lost requests in percent (0 to 99.9)");
            }
            parsed.lossThresholdPercent = *percent;
        } else if (name == "M") {
            if (value != "do" && value != "dont") {
                return needNumber("do (no fragmenting on the way) or dont");
            }
            parsed.probeOptions.fragmentation =
                value == "do" ? ProbeOptions::Fragmentation::Forbidden : ProbeOptions::Fragmentation::Allowed;
        } else if (name == "T") {
            // The limits make the cast to one byte exact. Zero is refused here but accepted for -Q
            // below.
            if (!number || *number < 1 || *number > 255) {
                return needNumber("a TTL (IPv6: hop limit) from 1 to 255");
            }
            parsed.probeOptions.ttl = static_cast<std::uint8_t>(*number);
        } else if (name == "Q") {
            if (!number || *number < 0 || *number > 255) {
                return needNumber("a type of service from 0 to 255");
            }
            parsed.probeOptions.typeOfService = static_cast<std::uint8_t>(*number);
        } else if (name == "I") {
            // An empty probeSource means that no source was chosen, so an empty value is refused
            // instead of being passed over.
            if (value.empty()) {
                return needNumber("an address of this machine or an interface");
            }
            parsed.probeSource = std::string(value);
        } else if (name == "P") {
            if (!number || (*number != 0 && *number != 1)) {
                return needNumber("1 (watch the path MTU) or 0 (not)");
            }
            parsed.watchPathMtu = *number == 1;
        } else if (name == "t") {
            if (!number || (*number != 0 && *number != 1)) {
                return needNumber("1 (trace the path to the host) or 0 (not)");
            }
            parsed.tracePath = *number == 1;
        } else {
            // Only --metrics is left at this point, because known let no other name through.
            parsed.metrics = parseListenAddress(value);
            if (!parsed.metrics) {
                return needNumber("[ADDRESS:]PORT (\"9374\", \"0.0.0.0:9374\", \"[::1]:9374\")");
            }
        }
    }
    if (!hostGiven) {
        return usageError("no host given");
    }
    // Looks at the text as typed, before hostList splits it into names.
    if (const auto error = emptyHostError(parsed.hostText)) {
        return usageError(*error);
    }
    parsed.hosts = PingRun::hostList(parsed.hostText);
    for (auto host = parsed.hosts.begin(); host != parsed.hosts.end(); ++host) {
        // The search covers only the entries before host, so a find means an earlier equal one:
        // with "a,b,a" the third entry finds the first. Names are compared, not addresses; two
        // names for one machine pass.
        if (std::find(parsed.hosts.begin(), host, *host) != host) {
            return usageError("the host list names " + *host + " twice");
        }
    }
    // The window runs several hosts as hosts whatever -t says; a script is told.
    if (parsed.tracePath && parsed.hosts.size() > 1) {
        return usageError("switch -t 1 traces the path to one host; the host list names " +
                          std::to_string(parsed.hosts.size()));
    }
    // The message names the first such host in the list.
    if (const auto unroutable =
            std::find_if(parsed.hosts.begin(), parsed.hosts.end(), PingRun::needsInterface);
        unroutable != parsed.hosts.end()) {
        return usageError("cannot ping " + *unroutable + ": a link-local address needs %interface");
    }
    return command;
}

// Limits and defaults are written out as text here. A change to the constants above or to the
// initial values in CliArguments has to be repeated in these lines.
std::string cliUsage() {
    return "usage: vardelo-cli [-i ms] [-b bytes] [-n count] [-u 0|1] [-o FILE] [-e PROGRAM]\n"
           "                   [-s ms] [-l percent] [-t 0|1] [-M do|dont] [-T ttl] [-Q tos] [-P 0|1]\n"
           "                   [-I address|interface] [-4|-6] [-j] [--metrics [ADDRESS:]PORT]\n"
           "                   host[,host...]\n"
           "  -i ms        interval between requests, 10 to 5000 (default 100)\n"
           "  -b bytes     echo payload, 1 to 65500 (default 32)\n"
           "  -n count     stop after that many results per host (default: until interrupted)\n"
           "  -u 0|1       round trips in whole milliseconds (0) or fractions (1, the default)\n"
           "  -o FILE      record every result to FILE (CSV)\n"
           "  -e PROGRAM   run PROGRAM at each start and end of an event\n"
           "  -s ms        replies slower than this make a slow event\n"
           "  -l percent   a minute's loss above this makes a lossy event\n"
           "  -t 0|1       trace the path (1): each hop on the way to the host as well, probed\n"
           "               once a second, its lines and summary marked hop=TTL\n"
           "  -M do|dont   forbid fragmenting the echoes on the way (do), or allow it (dont)\n"
           "  -T ttl       the probes' TTL (IPv6: hop limit), 1 to 255 (default 64)\n"
           "  -Q tos       the probes' type of service (IPv6: traffic class), 0 to 255\n"
           "  -P 0|1       watch the path MTU (1): measured every 30 s, told when found and\n"
           "               as events when it changes, in the summary at the end\n"
           "  -I address|interface  send from this address of the machine, or leave by\n"
           "               this interface whatever the routes say\n"
           "  -4, -6       ping a name at its IPv4 or its IPv6 address only\n"
           "  -j           JSON lines on standard output\n"
           "  --metrics [ADDRESS:]PORT  serve Prometheus metrics at /metrics (on loopback\n"
           "               unless an address is given)\n";
}
