// Runs one pinger from the command line and prints every result in send order:
//   vardelo-ping-driver [-i interval_ms] [-b payload_bytes] -n count host
// stdout gets one line per request, "seq=K send_ms=T code=C", and nothing else; what goes wrong
// goes to stderr with exit status 2.
#include "engine/CPinger.h"
#include "measure/ResultHandOff.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Arguments {
    std::int32_t interval = 100;
    std::int32_t payloadSize = 32;
    std::int64_t count = 0;
    std::string host;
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

void Forward(CPinger*, std::int32_t sendTime, std::int32_t code, void* context) {
    static_cast<ResultHandOff*>(context)->OnPingResult(sendTime, code);
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = Parse(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: %s [-i interval_ms] [-b payload_bytes] -n count host\n", argv[0]);
        return 2;
    }
    auto handOff = std::make_unique<ResultHandOff>();
    CPinger pinger;
    pinger.SetSettings(arguments->interval, 2000, arguments->payloadSize);
    pinger.Start(arguments->host, &Forward, handOff.get());

    std::int64_t counted = 0;
    int status = 0;
    while (counted < arguments->count && status == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const PingResult& result : handOff->SwapResultBuffers()) {
            if (result.code == ResultCode::ResolutionFinished) {
                if (pinger.resolvedAddress() == 0) {
                    std::fprintf(stderr, "%s: cannot resolve %s to an IPv4 address\n", argv[0],
                                 arguments->host.c_str());
                    status = 2;
                    break;
                }
                if (pinger.socketAccess() == SocketAccess::Denied) {
                    std::fprintf(stderr,
                                 "%s: no permission to send ICMP (needs CAP_NET_RAW or a group inside "
                                 "net.ipv4.ping_group_range); every request fails\n",
                                 argv[0]);
                }
                continue;
            }
            ++counted;
            std::printf("seq=%lld send_ms=%d code=%d\n", static_cast<long long>(counted), result.sendTime,
                        result.code);
            if (counted == arguments->count) {
                break;
            }
        }
    }
    pinger.Stop();
    std::fflush(stdout);
    return status;
}
