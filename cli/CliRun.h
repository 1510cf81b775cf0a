#pragma once

#include "cli/CliArguments.h"
#include "cli/CliOutput.h"
#include "measure/PingRun.h"
#include "measure/RunMetrics.h"
#include "measure/RunWindow.h"

#include <chrono>
#include <memory>
#include <vector>

class EventHook;
class MetricsServer;

// One run of vardelo-cli: the session of its hosts without a window, ticked every 100 ms on the
// program's own thread, which also writes what each tick counted to standard output in one
// write. A worker hands each result over under a short lock and wakes nobody, so standard output
// costs the run ten wake-ups a second however short the interval. It ends when every host has
// its count, or at once when stopFd becomes readable (the signal handler's pipe); then the summary.
class CliRun final : private RunWindow {
public:
    enum ExitStatus { AnyReply = 0, NoReply = 1, Trouble = 2 };
    // How often the run is ticked and its lines written.
    static constexpr std::chrono::milliseconds TickPeriod{100};

    // outputFd: where the lines go (standard output); stopFd: readable when the run must stop.
    CliRun(const CliArguments& arguments, int outputFd, int stopFd,
           ProbeSourceFactory makeProbeSource = icmpProbeSources());
    ~CliRun() override;
    CliRun(const CliRun&) = delete;
    CliRun& operator=(const CliRun&) = delete;

    // Runs to the end and gives the exit status.
    int run();

private:
    void showStatus(const RunStatus& status) override;
    void setStatisticsLabelText(StatisticsLabel, const std::string&) override {}
    void requestViewportUpdate(ChartRedraw) override {}
    void samplesShown(double, double, bool) override {}

    // Each target's new status said where it matters; false when the run must end for it.
    bool followStatuses();
    // Ready: what can be told now; All: everything, at the end.
    enum class Flush { Ready, All };
    // The lines the tick made; false when standard output has gone away.
    bool writeOut(Flush flush);
    void fail(const std::string& message);
    // The place of the target among the run's; the first with that host and address for an event.
    std::size_t targetIndex(const TargetRun& target) const;
    std::size_t targetIndex(const EventReport& report) const;
    // The tick's results and events to the output, the hosts' lines merged by send time.
    void tellPending(Flush flush);
    // A line for each target whose path MTU was measured for the first time since the last call.
    void tellPathMtu();

    // A result or an event a tick counted, kept until the tick's end so that the lines of
    // several hosts interleave by send time.
    struct Pending {
        std::int64_t time = 0;
        // The host's target, also for the results of its path's hops.
        const TargetRun* target = nullptr;
        std::int64_t sequence = 0;
        PingResult result;
        std::optional<EventReport> event;
        // The TTL of the hop whose result it is, and the address of its row.
        std::optional<int> hop;
        std::string hopAddress;
    };

    const CliArguments& arguments_;
    int outputFd_;
    int stopFd_;
    std::unique_ptr<CliOutput> output_;
    std::unique_ptr<EventHook> eventHook_;
    // With --metrics: the counters, and the server that shows them.
    RunMetrics metrics_;
    std::unique_ptr<MetricsServer> metricsServer_;
    PingRun run_;
    std::vector<Pending> pending_;
    std::vector<const TargetRun*> announced_;
    std::vector<RunStatus::Kind> statusSeen_;
    std::vector<bool> pathMtuTold_;
    RunStatus sessionStatus_;
    bool trouble_ = false;
};
