#pragma once

#include "engine/CPinger.h"
#include "engine/IpAddress.h"
#include "engine/PathMtuProbe.h"
#include "engine/ProbeSource.h"
#include "measure/BucketHistory.h"
#include "measure/EventDetector.h"
#include "measure/PathMtuTracker.h"
#include "measure/PathMtuWatch.h"
#include "measure/RefreshCycle.h"
#include "measure/ResultHandOff.h"
#include "measure/ResultHistory.h"
#include "measure/ResultRow.h"
#include "measure/RunControl.h"
#include "measure/RunStatus.h"
#include "measure/RunWindow.h"
#include "measure/SampleSeries.h"
#include "measure/Statistics.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct RecordedResult;

// One host of a run: its pinger, the hand-off from the pinger's worker, its chart series, its
// statistics, the history of its full results and of its whole run, its events and its status.
// The session it runs under starts and stops it, ticks it and hears what it counted; what its
// refresh cycle shows goes to the session's window while the target is the one shown. Everything
// but the pinger's sink runs on the window thread.
class TargetRun final : private RunControl, private RunWindow {
public:
    using Counting = RefreshCycle::Counting;

    // What the target needs from the session above it.
    class Session {
    public:
        virtual ~Session() = default;
        // How the results being counted are counted: live, or a recording under review.
        virtual Counting counting() const = 0;
        // The target's pinger is gone, whatever ended it, and its events still going have ended.
        virtual void targetEnded(TargetRun& target) = 0;
        // Results have just been counted; the first one's place among the target's counted
        // results is firstSequence. Told before a request limit the last of them reaches ends it.
        virtual void resultsCounted(TargetRun& target, std::int64_t firstSequence,
                                    std::span<const PingResult> results) = 0;
        // Events the counted results started or ended, in the order they did.
        virtual void eventsChanged(TargetRun& target, const std::vector<EventDetector::Change>& changes) = 0;
        // The window the target's status and labels go to: the session's while the target is
        // the one shown, none otherwise.
        virtual RunWindow* shownWindow(const TargetRun& target) = 0;
        // The target's samples now reach from firstTime to newestTime (seconds).
        virtual void samplesShown(TargetRun& target, double firstTime, double newestTime) = 0;
    };

    // How a target's path MTU is watched: the probes, the run's probe options they go with, and
    // how often a measurement begins.
    struct PathMtuWatching {
        PathMtuProbeFactory makeProbe;
        ProbeOptions options;
        std::chrono::milliseconds period = PathMtuWatch::DefaultPeriod;
    };

    // The session must outlive the target.
    explicit TargetRun(Session& session);
    // Ends a pinger still going, so that no worker outlives the hand-off.
    ~TargetRun() override;
    TargetRun(const TargetRun&) = delete;
    TargetRun& operator=(const TargetRun&) = delete;

    // Whether its pinger exists: from its start until it ends.
    bool running() const { return pinger_ != nullptr; }
    // Everything counted and held forgotten, as before its first result: counters, series,
    // histories, events, host and address. The settings of the session stay.
    void clear();
    // Starts the pinger made for it for host; the target must be clear.
    void start(const std::string& host, std::unique_ptr<CPinger> pinger, std::int32_t interval,
               std::int32_t timeout, std::int32_t payloadSize);
    // Starts it as hop ttl of host's path, probed every interval ms while the host is every
    // hostInterval ms: its pinger's probes expire on the way (TTL ttl), and a router's time
    // exceeded counts as its answer, timed from the kernel's stamp like a reply. Its series and
    // result ring are laid out for hopCapacity(interval, hostInterval) samples.
    void startHop(const std::string& host, int ttl, std::unique_ptr<CPinger> pinger, std::int32_t interval,
                  std::int32_t hostInterval, std::int32_t timeout, std::int32_t payloadSize);
    // The fewest samples a hop's series and result ring hold: 83 minutes at one probe a second.
    static constexpr int MinimumHopCapacity = 5000;
    // How many samples a hop probed every hopInterval ms holds beside a host probed every
    // hostInterval ms: about the span of time the host's SampleSeries::Capacity cover, at least
    // MinimumHopCapacity, at most a host's.
    static int hopCapacity(std::int32_t hopInterval, std::int32_t hostInterval);
    // The samples its series and result ring hold at most: a host's SampleSeries::Capacity, or
    // a hop's hopCapacity.
    int capacity() const { return series_.capacity(); }
    // The TTL of the hop it probes since startHop; none for a host of its own.
    std::optional<int> hopTtl() const { return hopTtl_; }
    // How the table and the chart name it: its host, or a hop by its distance ("hop 3").
    std::string name() const { return hopTtl_ ? "hop " + std::to_string(*hopTtl_) : host_; }
    // Ends the pinger at once and the events still going at the last result counted; the session
    // hears targetEnded. Nothing happens when it is not running.
    void stop();
    void setSettings(std::int32_t interval, std::int32_t timeout, std::int32_t payloadSize);
    // One tick: the results its worker delivered since the last one are counted.
    void tick() { refreshCycle_.OnTimer(); }
    // After a tick: with watching, the path MTU of a running echo target is watched from its
    // resolution on, and the measurements finished since the last call are taken in (their
    // events told to the session, the MTU to the window while the target is shown); without,
    // a watch going on ends. A hop and a connect probe's target are never watched.
    void followPathMtu(const PathMtuWatching* watching);
    // The path's MTU as measured so far in this run.
    const PathMtuTracker& pathMtu() const { return pathMtu_; }
    // The results of a recording of host counted as ticks would have counted them, with the
    // events found beyond them (a path's route changes), and the events still going at its last
    // row ended there.
    void review(std::span<const RecordedResult> results, const std::string& host, const std::string& address,
                std::span<const RunEvent> found = {});
    // The same for the recorded probes of hop ttl of host's path, whose host is at hostAddress
    // and whose router answered last from lastAnswerer (none where no router did), laid out as
    // startHop would for these intervals.
    void reviewHop(int ttl, std::span<const RecordedResult> results, const std::string& host,
                   const IpAddress& hostAddress, const IpAddress& lastAnswerer, std::int32_t interval,
                   std::int32_t hostInterval);

    const std::string& host() const { return host_; }
    // What the status line says of it: resolving, pinging its address, why it ended.
    const RunStatus& status() const { return status_; }
    // The address pinged, once resolved; none before.
    const IpAddress& address() const { return address_; }
    // The address as the table shows it: the one pinged, or the one a reviewed recording names.
    // A hop's: the router that answered last, the host where it answered, or "no answer".
    std::string addressText() const;
    // A hop's: the router that answered last, or the host where the host answered; none before.
    IpAddress hopAddress() const;
    // The name of hopAddress, once looked up; empty when it has none or is not known yet.
    const std::string& addressName() const { return addressName_; }
    void setAddressName(std::string name) { addressName_ = std::move(name); }
    // The wall clock when the pinger's clock read 0, once its first request went out.
    std::optional<std::chrono::system_clock::time_point> pingerTimeZeroUtc() const;

    RefreshCycle& refreshCycle() { return refreshCycle_; }
    const RefreshCycle& refreshCycle() const { return refreshCycle_; }
    const Statistics& statistics() const { return statistics_; }
    const SampleSeries& series() const { return series_; }
    const BucketHistory& bucketHistory() const { return bucketHistory_; }
    const EventDetector& events() const { return events_; }
    EventDetector& events() { return events_; }
    // The newest count results held, oldest first, with wall-clock times from runTimeZeroUtc.
    std::vector<ResultRow>
    newestRows(int count, std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) const;
    // What happened to the request sent at this run time when it got no reply; empty for a
    // reply or a time not held.
    std::string bandText(std::int64_t sendTime) const;

    // Worker thread: the pinger's sink. Public so that tests can feed results as a worker would.
    void onPingResult(const PingResult& result) {
        handOff_.OnPingResult(hopTtl_ ? asHopAnswer(result) : result);
    }
    // A hop's result as its counters and chart take it: a router's time exceeded is the hop's
    // answer, with the round trip of the error; every other result as it is.
    static PingResult asHopAnswer(const PingResult& result);

private:
    std::optional<Resolution> currentResolution() const override;
    std::optional<HelperEnd> helperEnd() const override;
    void showStatus(const RunStatus& status) override;
    void setStatisticsLabelText(StatisticsLabel label, const std::string& text) override;
    void requestViewportUpdate(ChartRedraw redraw) override;
    void samplesShown(double firstTime, double newestTime, bool firstOfRun) override;
    void StopRun() override;
    void resultsCounted(std::int64_t firstSequence, std::span<const PingResult> results) override;

    // The shortest interval of a connect probe, in ms.
    static constexpr std::int32_t ConnectIntervalFloor = 100;

    std::int32_t probeInterval(std::int32_t interval) const;
    // Lays the series, the result ring and the hand-off out for capacity samples, when they are
    // laid out for another; only while no pinger delivers.
    void layOut(int capacity);

    Session& session_;
    std::unique_ptr<CPinger> pinger_;
    // The pinger's time 0, kept once it is gone.
    std::optional<std::chrono::system_clock::time_point> pingerTimeZeroUtc_;
    ResultHandOff handOff_;
    SampleSeries series_;
    Statistics statistics_;
    RefreshCycle refreshCycle_;
    ResultHistory resultHistory_{SampleSeries::Capacity};
    BucketHistory bucketHistory_;
    EventDetector events_;
    std::string host_;
    // The TCP port the host is probed on with connects; 0 for an echo target.
    std::uint16_t port_ = 0;
    IpAddress address_;
    std::string reviewedAddress_;
    RunStatus status_;
    // Written before the pinger starts, so the worker reads it safely.
    std::optional<int> hopTtl_;
    IpAddress hopAddress_;
    // Ends before the pinger's results are forgotten; none while the MTU is not watched.
    std::unique_ptr<PathMtuWatch> pathMtuWatch_;
    PathMtuTracker pathMtu_;
    // The send time of the newest result counted, where the path's MTU events go at the least.
    std::int64_t newestSendTime_ = 0;
    std::string addressName_;
};
