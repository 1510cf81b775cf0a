// Pacing benchmark: our engine driver, iputils ping and fping, one after another against the same
// lab host in this process's private network namespace. The send time of every request is the
// kernel's timestamp of the request leaving into the TUN device (SO_TIMESTAMPNS on a packet
// socket), so the figures do not depend on when the host's responder thread got to run.
// Needs root. Usage: vardelo-pacing-bench [--driver PATH] [--cli PATH]... [--quick] [--only
// SENDER[|SENDER...]]
// [--scenario TEXT] [--repeat N]. --cli measures another build of vardelo-cli beside this one's
// (a before and an after in one run); --only keeps the senders whose name contains SENDER;
// --scenario runs only the scenario of that name ("1000 x 10 ms"); --repeat runs every row N times.

#include "bench/lab/ChildRun.h"
#include "bench/lab/PacingFigures.h"
#include "bench/lab/PacketTap.h"
#include "bench/lab/ReferenceSender.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Scenario {
    const char* name;
    int interval;
    int count;
    int delay;
    bool ipv6 = false;
};

enum class ToolKind { Ours, Cli, Ping, Fping, Reference };

struct Tool {
    const char* name;
    ToolKind kind;
    // Ours: the driver's -p, the way out (0 as the program chooses, 2 a raw socket, 3 the helper).
    const char* way = "0";
    // Cli: the program.
    std::string program;
};

// vardelo-cli, the program; empty when this build has none.
const std::string CliProgram = VARDELO_CLI;

std::vector<std::string> commandFor(const Tool& tool, const std::string& driver, const Scenario& scenario) {
    const std::string interval = std::to_string(scenario.interval);
    const std::string count = std::to_string(scenario.count);
    const char* host = scenario.ipv6 ? LabAddresses::Host6 : LabAddresses::Host;
    const char* family = scenario.ipv6 ? "-6" : "-4";
    switch (tool.kind) {
    case ToolKind::Ours:
        return {driver, "-i", interval, "-b", "32", "-p", tool.way, "-n", count, host};
    case ToolKind::Cli:
        return {tool.program, "-i", interval, "-b", "32", "-n", count, host};
    case ToolKind::Ping: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", scenario.interval / 1000.0);
        return {"ping", family, "-n", "-i", seconds, "-c", count, "-s", "32", "-W", "3", host};
    }
    case ToolKind::Reference:
        return {"/proc/self/exe", "--reference-sender", interval, count, host};
    case ToolKind::Fping:
        return {"fping", family, "-p", interval, "-c", count, "-b", "32", "-t", "2000", host};
    }
    return {};
}

// Round-trip times in milliseconds as each tool prints them: ours in microseconds
// ("seq=K send_ms=T code=C rtt_us=U"), ping "time=20.1 ms", fping "..., 20.1 ms (20.1 avg, 0% loss)".
std::vector<double> roundTripsIn(ToolKind kind, const std::string& output) {
    static const std::regex ours(R"(seq=\d+ send_ms=-?\d+ code=\d+ rtt_us=(\d+))");
    static const std::regex ping(R"(time=([0-9.]+) ms)");
    static const std::regex fping(R"(, ([0-9.]+) ms \()");
    if (kind == ToolKind::Reference) {
        return {};
    }
    const std::regex& pattern = kind == ToolKind::Ours                            ? ours
                                : kind == ToolKind::Ping || kind == ToolKind::Cli ? ping
                                                                                  : fping;
    std::vector<double> values;
    for (auto match = std::sregex_iterator(output.begin(), output.end(), pattern);
         match != std::sregex_iterator(); ++match) {
        const double value = std::strtod((*match)[1].str().c_str(), nullptr);
        values.push_back(kind == ToolKind::Ours ? value / 1000.0 : value);
    }
    return values;
}

struct Row {
    std::size_t requests = 0;
    std::size_t replies = 0;
    GridDeviation deviation;
    double roundTripError = 0;
    double cpuPerThousand = 0;
    double workerCpuPerThousand = 0;
    std::size_t inFlight = 0;
    std::string problem;
};

Row measure(const Tool& tool, const std::string& driver, const Scenario& scenario) {
    LabHost lab(ReplyPlan({ReplyKind::Echo, std::chrono::milliseconds(scenario.delay)}));
    PacketTap tap(LabNetwork::interfaceIndex(lab.device().name()));
    const ChildRun run = runToEnd(commandFor(tool, driver, scenario));
    Row row;
    std::vector<std::int64_t> sendTimes = tap.takeRequestTimes();
    row.requests = sendTimes.size();
    // A sender that stops after its last result may have sent a few more; the grid is judged on
    // the requests asked for.
    if (sendTimes.size() > static_cast<std::size_t>(scenario.count)) {
        sendTimes.resize(static_cast<std::size_t>(scenario.count));
    }
    row.deviation = gridDeviation(sendTimes, scenario.interval);
    const std::vector<double> roundTrips = roundTripsIn(tool.kind, run.output);
    row.replies = roundTrips.size();
    row.roundTripError = median(roundTrips) - scenario.delay;
    if (row.requests > 0) {
        const double perThousand = 1000.0 / static_cast<double>(row.requests) * 1000.0;
        row.cpuPerThousand = run.cpuSeconds * perThousand;
        row.workerCpuPerThousand = run.otherThreadsCpuSeconds * perThousand;
    }
    row.inFlight = lab.responder().maximumOutstanding();
    if (roundTrips.empty() && tool.kind != ToolKind::Reference) {
        row.problem = "exit " + std::to_string(run.exitStatus) + ": " + run.output.substr(0, 200);
    }
    return row;
}

// The machine's load: the figures mean little on a machine busy with other work.
std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main(int argc, char** argv) {
    // The reference sender runs as a child of the benchmark, inside the benchmark's namespace.
    if (argc == 5 && std::strcmp(argv[1], "--reference-sender") == 0) {
        return runReferenceSender(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    }
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "cannot build the lab: %s (run as root)\n", error.c_str());
        return 2;
    }
    std::string driver = VARDELO_PING_DRIVER;
    int divisor = 1;
    std::string only;
    int repeat = 1;
    std::vector<std::string> otherClis;
    std::string scenarioName;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--driver") == 0 && index + 1 < argc) {
            driver = argv[++index];
        } else if (std::strcmp(argv[index], "--cli") == 0 && index + 1 < argc) {
            otherClis.emplace_back(argv[++index]);
        } else if (std::strcmp(argv[index], "--scenario") == 0 && index + 1 < argc) {
            scenarioName = argv[++index];
        } else if (std::strcmp(argv[index], "--quick") == 0) {
            divisor = 5;
        } else if (std::strcmp(argv[index], "--only") == 0 && index + 1 < argc) {
            only = argv[++index];
        } else if (std::strcmp(argv[index], "--repeat") == 0 && index + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++index]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--driver PATH] [--cli PATH]... [--quick] [--only SENDER] [--scenario "
                         "TEXT] [--repeat N]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            std::fprintf(stderr, "cannot build the lab: %s\n", reason.c_str());
            return 2;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        const Scenario scenarios[] = {
            {"1000 x 10 ms", 10, 1000 / divisor, 0},
            {"300 x 100 ms", 100, 300 / divisor, 0},
            {"1000 x 10 ms, reply after 20 ms", 10, 1000 / divisor, 20},
            {"300 x 10 ms, reply after 1000 ms", 10, 300 / divisor, 1000},
            {"IPv6: 1000 x 10 ms, reply after 20 ms", 10, 1000 / divisor, 20, true},
        };
        std::vector<Tool> tools;
        if (!driver.empty()) {
            tools.push_back({"vardelo engine", ToolKind::Ours, "0", {}});
            // The two raw ways side by side: the engine's own raw socket (root), and the
            // privileged helper's, which every request and reply crosses.
            tools.push_back({"vardelo engine, raw socket", ToolKind::Ours, "2", {}});
            tools.push_back({"vardelo engine, helper", ToolKind::Ours, "3", {}});
        } else {
            std::fprintf(stderr, "no engine driver given (--driver); measuring the others only\n");
        }
        if (!CliProgram.empty()) {
            tools.push_back({"vardelo-cli", ToolKind::Cli, "0", CliProgram});
        }
        std::vector<std::string> otherCliNames;
        otherCliNames.reserve(otherClis.size());
        for (const std::string& program : otherClis) {
            otherCliNames.push_back("vardelo-cli at " + program);
            tools.push_back({otherCliNames.back().c_str(), ToolKind::Cli, "0", program});
        }
        tools.push_back({"iputils ping", ToolKind::Ping, "0", {}});
        tools.push_back({"fping", ToolKind::Fping, "0", {}});
        tools.push_back({"reference: sleep to absolute deadlines, send", ToolKind::Reference, "0", {}});
        // --only "a|b" keeps the senders whose name holds a or b.
        std::erase_if(tools, [&](const Tool& tool) {
            std::string_view rest = only;
            for (;;) {
                const auto bar = rest.find('|');
                if (std::string(tool.name).find(rest.substr(0, bar)) != std::string::npos) {
                    return false;
                }
                if (bar == std::string_view::npos) {
                    return true;
                }
                rest.remove_prefix(bar + 1);
            }
        });

        std::printf(
            "Send times: kernel timestamps of the requests entering the TUN device. Deviation: |send - "
            "(first send + k x interval)|.\nDrift: least-squares trend of the signed deviation over the "
            "run. RTT error: median reported RTT - planned reply delay.\nThe reference sender only sends (no "
            "replies read): "
            "it shows the machine's own timing noise in this run.\n\n");
        std::printf("Load average before: %s\n\n", loadAverage().c_str());
        std::printf(
            "| scenario | sender | requests | replies | p50 ms | p99 ms | max ms | drift ms | RTT error ms | "
            "CPU ms / 1000 | of it, worker threads | max in flight |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        std::fflush(stdout);
        std::vector<std::string> problems;
        for (const Scenario& scenario : scenarios) {
            if (!scenarioName.empty() && scenarioName != scenario.name) {
                continue;
            }
            for (int round = 0; round < repeat; ++round) {
                for (const Tool& tool : tools) {
                    // The reference sender speaks IPv4 only; it measures the machine, not a protocol.
                    if (scenario.ipv6 && tool.kind == ToolKind::Reference) {
                        continue;
                    }
                    std::fprintf(stderr, "running %s: %s\n", tool.name, scenario.name);
                    const Row row = measure(tool, driver, scenario);
                    char workerCpu[32] = "-";
                    if (row.workerCpuPerThousand > 0) {
                        std::snprintf(workerCpu, sizeof workerCpu, "%.1f", row.workerCpuPerThousand);
                    }
                    char roundTripError[32] = "-";
                    if (row.replies > 0) {
                        std::snprintf(roundTripError, sizeof roundTripError, "%+.3f", row.roundTripError);
                    }
                    std::printf(
                        "| %s | %s | %zu | %zu | %.3f | %.3f | %.3f | %+.2f | %s | %.1f | %s | %zu |\n",
                        scenario.name, tool.name, row.requests, row.replies, row.deviation.p50,
                        row.deviation.p99, row.deviation.maximum, row.deviation.drift, roundTripError,
                        row.cpuPerThousand, workerCpu, row.inFlight);
                    std::fflush(stdout);
                    if (!row.problem.empty()) {
                        problems.push_back(std::string(tool.name) + ", " + scenario.name + ": " +
                                           row.problem);
                    }
                }
            }
        }
        std::printf("\nLoad average after: %s\n", loadAverage().c_str());
        for (const std::string& problem : problems) {
            std::fprintf(stderr, "no round trips from %s\n", problem.c_str());
        }
        return problems.empty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pacing benchmark: %s\n", error.what());
        return 1;
    }
}
