/*
 * Builds the fixed texts the program can print and decides from the command line whether one of
 * them is wanted. requestedText() walks the arguments and hands back a finished text from
 * versionText() or usageText(), or nullopt. It keeps no state and prints nothing itself: output
 * and exit are up to the caller.
 */
#include "ui/ProgramInformation.h"

#include <string_view>

// The compiler joins adjacent literals, so VARDELO_VERSION has to be defined as a quoted string; a
// bare number would not compile. Like the usage, the text ends with its own line break, so the
// caller can print it as it is.
std::string ProgramInformation::versionText() {
    return "Kestrane Vardelo " VARDELO_VERSION "\n";
}

// One literal in pieces, where each line needs its own line break or it would run into the next.
// The ranges and defaults are written out by hand, so a limit changed elsewhere has to be changed
// here too. Descriptions start after 20 characters and continue there, to stay aligned in a
// terminal, except beside the two entries too long for that.
std::string ProgramInformation::usageText() {
    return "Usage: vardelo [-i interval_ms] [-b payload_bytes] [-n count] [-u 0|1] [-o file.csv]\n"
           "               [-r file.csv] [-a 0|1] [-e program] [-s slow_ms] [-l loss_percent]\n"
           "               [-M do|dont] [-T ttl] [-t 0|1] [-H seconds] [-P 0|1] [-Q tos]\n"
           "               [-I address|interface] [-4|-6] [--metrics [ADDRESS:]PORT] [host]\n"
           "\n"
           "Pings one host without pause and shows its round-trip time live in a window.\n"
           "\n"
           "  host              a host name, an IPv4 address or an IPv6 address (::1,\n"
           "                    fe80::1%eth0; brackets as in a URL, [::1], are dropped);\n"
           "                    with :port (host:443, [2001:db8::1]:443) probed by TCP\n"
           "                    connects to that port, at most every 100 ms\n"
           "  -i interval_ms    time between echo requests, 10 to 5000 ms (default 100)\n"
           "  -b payload_bytes  echo payload size, 1 to 65500 bytes (default 32)\n"
           "  -n count          end each run after that many results; with a host the run\n"
           "                    starts at once\n"
           "  -u 0|1            round-trip times in whole milliseconds (0, the default) or in\n"
           "                    fractions of a millisecond (1)\n"
           "  -o file.csv       record every result of each run to this CSV file\n"
           "                    (seq,sent_utc,run_ms,rtt_ms,result,host,address)\n"
           "  -r file.csv       open a recording for review: the chart and the statistics\n"
           "                    of a recorded run; Start begins a live run as always\n"
           "  -a 0|1            tell the desktop when an outage or another event starts and\n"
           "                    ends (1), or not (0, the default)\n"
           "  -e program        run program at each start and end of an event, with the\n"
           "                    arguments: kind start|end host address start_utc duration_ms\n"
           "                    lost cause\n"
           "  -s slow_ms        slow events: replies slower than this, 1 to 60000 ms\n"
           "                    (off by default)\n"
           "  -l loss_percent   lossy events: more than this share of the last minute's\n"
           "                    requests lost, 0 to 99.9 (off by default)\n"
           "  -M do|dont        whether echo requests may be fragmented on the way (dont, the\n"
           "                    default) or not (do: a link too small answers packet too big)\n"
           "  -T ttl            the probes' TTL (IPv6: hop limit), 1 to 255 (default 64)\n"
           "  -t 0|1            run the host's path (1): the host, and every hop on the way\n"
           "                    as a target probed once a second; or the host alone (0, the\n"
           "                    default)\n"
           "  -H seconds        how often each hop of a path is probed, 0.2 to 60 s in\n"
           "                    tenths (default 1); routers answer about once a second\n"
           "  -P 0|1            watch the path MTU (1): measured every 30 s with probes that\n"
           "                    may not be fragmented, shown beside the status line, its\n"
           "                    changes and black holes as events; or not (0, the default)\n"
           "  -Q tos            the probes' type of service (IPv6: traffic class), 0 to 255\n"
           "  -I address|interface  the address of this machine the probes are sent from,\n"
           "                    or the interface they leave by, whatever the routes say\n"
           "  -4, -6            ping a name at its IPv4 or its IPv6 address only\n"
           "  --metrics [ADDRESS:]PORT  serve the run's Prometheus metrics at /metrics (on\n"
           "                    loopback unless an address is given)\n"
           "  -h, --help        print this help and exit\n"
           "  --version         print the version and exit\n"
           "\n"
           "A switch may start with '-' or '/'; its value is always the next argument.\n"
           "An unknown switch, or one without its value, is told on standard error and the\n"
           "window starts all the same; an unknown switch takes the argument after it along.\n"
           "\n"
           "Example: vardelo -i 20 -n 500 -o gateway.csv 192.168.1.1\n";
}

std::optional<std::string> ProgramInformation::requestedText(int argc, const char* const* argv) {
    // Starts at 1 to pass over the program's name; with no further arguments the loop does not run
    // and the answer is nullopt.
    for (int index = 1; index < argc; ++index) {
        // A view compares characters, where comparing the raw pointer with a literal would compare
        // addresses. It needs a non-null pointer, which main's argv has at each index below argc.
        const std::string_view argument = argv[index];
        // Matched whole and by case, so -H, the hop interval, is not taken for -h. For "-i 20
        // --version --help" the first two do not match, the third returns the version, and --help
        // is not looked at.
        if (argument == "--help" || argument == "-h" || argument == "/h") {
            return usageText();
        }
        if (argument == "--version") {
            return versionText();
        }
    }
    return std::nullopt;
}
