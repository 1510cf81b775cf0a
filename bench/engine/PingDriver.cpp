// Runs one pinger from the command line and prints every result in send order:
//   vardelo-ping-driver [-i interval_ms] [-b payload_bytes] [-p 0|1|2|3] -n count host
// stdout gets one line per request, "seq=K send_ms=T code=C rtt_us=U" (U is -1 when C is negative),
// and nothing else; what goes wrong goes to stderr with exit status 2. -p picks the way out: 0 as
// the program does, 1 the datagram socket only, 2 a raw socket only, 3 the privileged helper only.
#include "engine/CPinger.h"
#include "engine/IcmpHelper.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

struct Arguments {
    std::int32_t interval = 100;
    std::int32_t payloadSize = 32;
    std::int64_t count = 0;
    std::string host;
    // -p: 0 the program's choice, 1 datagram socket only, 2 raw socket only, 3 the helper only.
    IcmpTransportOptions::SocketKinds kinds = IcmpTransportOptions::SocketKinds::DatagramThenRaw;
};

std::optional<std::int64_t> ParseNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Arguments> Parse(int argc, char** argv) {
    Arguments arguments;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.size() == 2 && (argument[0] == '-' || argument[0] == '/')) {
            if (index + 1 >= argc) {
                return std::nullopt;
            }
            const auto value = ParseNumber(argv[++index]);
            if (!value) {
                return std::nullopt;
            }
            switch (argument[1]) {
            case 'i':
                arguments.interval = static_cast<std::int32_t>(*value);
                break;
            case 'b':
                arguments.payloadSize = static_cast<std::int32_t>(*value);
                break;
            case 'n':
                arguments.count = *value;
                break;
            case 'p':
                if (*value < 0 || *value > 3) {
                    return std::nullopt;
                }
                arguments.kinds = static_cast<IcmpTransportOptions::SocketKinds>(*value);
                break;
            default:
                return std::nullopt;
            }
        } else {
            arguments.host = argument;
        }
    }
    if (arguments.host.empty() || arguments.count <= 0 || arguments.interval < 1 ||
        arguments.payloadSize < 0) {
        return std::nullopt;
    }
    return arguments;
}

// The driver sleeps until a result arrives rather than polling, so that its own wake-ups don't
// count against the engine's CPU time. Room for every result is reserved up front: the worker's
// side never allocates.
class ResultQueue {
public:
    explicit ResultQueue(std::int64_t capacity) { results.reserve(static_cast<std::size_t>(capacity)); }

    // Waits for results beyond the first `seen` and returns how many there are now.
    std::size_t WaitBeyond(std::size_t seen) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return results.size() > seen; });
        return results.size();
    }

    PingResult At(std::size_t index) {
        const std::lock_guard lock(mutex);
        return results[index];
    }

    void append(PingResult result) {
        {
            const std::lock_guard lock(mutex);
            if (results.size() == results.capacity()) {
                return;
            }
            results.push_back(result);
        }
        arrived.notify_one();
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<PingResult> results;
};

} // namespace

int main(int argc, char** argv) {
    const auto arguments = Parse(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: %s [-i interval_ms] [-b payload_bytes] [-p 0|1|2|3] -n count host\n",
                     argv[0]);
        return 2;
    }
    // The resolution result and every counted one.
    ResultQueue queue(arguments->count + 1);
    IcmpTransportOptions options;
    options.socketKinds = arguments->kinds;
    // An installed or copied helper is found as the program finds it; else the build tree's.
    if (const std::string located = IcmpHelper::locate(); access(located.c_str(), X_OK) != 0) {
        options.helperPath = VARDELO_DRIVER_HELPER_PATH;
    }
    CPinger pinger(options);
    pinger.SetSettings(arguments->interval, 2000, arguments->payloadSize);
    pinger.Start(arguments->host, [&queue](const PingResult& result) { queue.append(result); });

    std::int64_t counted = 0;
    int status = 0;
    std::size_t read = 0;
    while (counted < arguments->count && status == 0) {
        const std::size_t available = queue.WaitBeyond(read);
        for (; read < available && status == 0 && counted < arguments->count; ++read) {
            const PingResult result = queue.At(read);
            if (result.code == ResultCode::ResolutionFinished) {
                if (pinger.resolvedAddress().isNone()) {
                    std::fprintf(stderr, "%s: cannot resolve %s to an IPv4 address\n", argv[0],
                                 arguments->host.c_str());
                    status = 2;
                    break;
                }
                if (pinger.socketAccess() == SocketAccess::Denied) {
                    std::fprintf(
                        stderr,
                        "%s: no permission to send ICMP (needs vardelo-icmp-helper with CAP_NET_RAW, or a "
                        "group inside net.ipv4.ping_group_range); every request fails\n",
                        argv[0]);
                } else if (pinger.socketAccess() == SocketAccess::Failed) {
                    std::fprintf(stderr, "%s: cannot send ICMP: %s; every request fails\n", argv[0],
                                 std::strerror(pinger.socketError()));
                }
                continue;
            }
            ++counted;
            std::printf("seq=%lld send_ms=%lld code=%d rtt_us=%d\n", static_cast<long long>(counted),
                        static_cast<long long>(result.sendTime), result.code, result.rttMicroseconds);
        }
    }
    pinger.Stop();
    std::fflush(stdout);
    return status;
}
