#pragma once

#include "engine/AddressNames.h"
#include "engine/ProbeSource.h"
#include "engine/RunClock.h"
#include "measure/EventReport.h"
#include "measure/PathTrace.h"
#include "measure/RecordingReader.h"
#include "measure/ResultRecorder.h"
#include "measure/RunWindow.h"
#include "measure/TargetRun.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One window's ping runs, one after the other: the session that starts, stops and ticks the
// targets of the current run (one per host; see TargetRun), and holds what they share: the
// settings, the recording, the event listeners, the run's clock and wall-clock time 0, and
// whether the results held are a live run's or a recording's. The window drives it (start, stop,
// the 100 ms tick, the settings) and shows what it reports through its RunWindow: the status line
// and the labels of the target shown, the chart's range over all of them. Nothing here knows a
// widget. Everything but the pingers' sinks runs on the window thread.
class PingRun final : private TargetRun::Session {
public:
    using Counting = TargetRun::Counting;

    struct Settings {
        std::int32_t interval = 100;
        std::int32_t timeout = 2000;
        std::int32_t payloadSize = 32;
    };

    // The hosts a host field's text names: the text as typed when it holds no comma (a name of
    // blanks goes to resolution and fails there); otherwise each name between commas, without
    // the blanks around it or the brackets around an IPv6 address ("[::1]"), empty ones left out.
    static std::vector<std::string> hostList(const std::string& text);
    // How the window's title names the hosts: the one host, or the first and how many more
    // ("gw + 2").
    static std::string hostsName(const std::vector<std::string>& hosts);
    // An IPv6 link-local address (fe80::/10) without its %interface: no route leads to it, and
    // its requests would time out without a word.
    static bool needsInterface(std::string_view host);

    // The window must outlive the run. makeProbeSource makes each target's pinger; by default on
    // the Linux ICMP layer with the program's own choices.
    explicit PingRun(RunWindow& window, ProbeSourceFactory makeProbeSource = icmpProbeSources());
    // Ends a run still going, so that no worker outlives the hand-off.
    ~PingRun() override;
    PingRun(const PingRun&) = delete;
    PingRun& operator=(const PingRun&) = delete;

    // Whether a target of the run still pings.
    bool exists() const;
    // Begins a run for the hosts the text names (hostList) unless one exists: one target per
    // host, the counters, labels and chart empty; no host or a recording file that cannot be
    // written leaves it at that, with the reason in the status line. The window is told
    // runStarting before the pingers start. Several hosts share the run's clock and grid: their
    // sends are spread evenly over each interval.
    void start(const std::string& hosts);
    // Shows a recording in place of the results held: a run going on ends, and the recording's
    // results are counted as a run counts its own (statistics, series, history and events), with
    // the view at its end and the events still going at its last row ended there. Its events are
    // shown, never told: they happened long ago. A recording of several hosts is shown as a run
    // of them, one target each. file: as the user named it. Start gives way to a live run as
    // always.
    void review(const Recording& recording, const std::string& file);
    // Live while the results held are a run's own, Review while they are a recording's.
    Counting counting() const override { return counting_; }
    // The file whose recording is shown; empty while the results held are a run's own.
    const std::string& reviewedFile() const { return reviewedFile_; }
    // The wall clock when the run clock of the results held read 0, once known.
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc() const { return runTimeZeroUtc_; }
    // The file a write failed to since the last Start, as the user named it; it stays named after
    // the run has ended, when the status line says " Stopped".
    const std::optional<std::string>& writeFailure() const { return writeFailure_; }
    // Whether the results of a run are being written to the file named for recording.
    bool recording() const { return recorder_.recording() && exists(); }
    // The Stop command: " Stopping ...", the run ended, " Stopped".
    void stop();
    // The one way a run ends, whatever ended it: every target's pinger ends at once.
    void StopRun();
    // The 100 ms tick: each target counts what its worker delivered, the chart's range follows
    // their samples, then a recording that failed since the last tick.
    void OnTimer();
    // Everything held forgotten, the counters, labels and chart empty, as at a Start; for a
    // window that has no run going.
    void ResetStatistics() { clear(); }

    const Settings& settings() const { return settings_; }
    // The interval and payload size from the window's inputs, given to the pingers of a run going on.
    void SetSettings(std::int32_t interval, std::int32_t payloadSize);
    // 0 = no limit; otherwise how many counted results end each target's run.
    std::int32_t requestLimit() const { return requestLimit_; }
    void setRequestLimit(std::int32_t limit);
    // How the probes of the next run go on the wire (TTL, fragmentation); a target's port is its
    // own.
    void setProbeOptions(const ProbeOptions& options) { probeOptions_ = options; }
    const ProbeOptions& probeOptions() const { return probeOptions_; }
    // Where the probes of the next run come from: an address literal is the source address they
    // are sent from, any other text the name of the interface they leave by; empty: as the routes
    // say. An address or an interface this machine does not have is refused at Start, with
    // nothing sent.
    void setProbeSource(std::string source) { probeSource_ = std::move(source); }
    const std::string& probeSource() const { return probeSource_; }
    RoundTripDisplay display() const { return display_; }
    // Also rewrites Min, Max and Average in the new display from the figures held.
    void setDisplay(RoundTripDisplay display);

    // Whether a Start of one host runs its path: the host at the interval set, and each hop on
    // the way as a target of its own, probed with TTL 1, 2, ... every hop interval until the host
    // answers (at most 30 hops). Several hosts are run as hosts.
    bool pathTracing() const { return pathTracing_; }
    void setPathTracing(bool on) { pathTracing_ = on; }
    // How often each hop is probed, held within 200 ms to 60 s; for the next path run.
    std::int32_t hopInterval() const { return hopInterval_; }
    void setHopInterval(std::int32_t milliseconds);
    // Where the names of a path's hops are looked up: none (the default) leaves them unnamed.
    // The names must outlive the run.
    void setAddressNames(AddressNames* names) { addressNames_ = names; }
    // The path of the current or last run when it ran one; none otherwise. Its hops are the
    // targets after the first, the host, in the order of their TTLs.
    const PathTrace* path() const { return path_ ? &*path_ : nullptr; }

    // Whether each host of a run has its path MTU watched in the background (see
    // TargetRun::followPathMtu); applies from the next tick, to a run going on too.
    bool pathMtuWatching() const { return pathMtuWatching_; }
    void setPathMtuWatching(bool on);
    // The probes the watch sends and how often it measures (tests; by default the Linux ICMP
    // layer's with the program's choices, every 30 s).
    void setPathMtuProbes(PathMtuProbeFactory makeProbe,
                          std::chrono::milliseconds period = PathMtuWatch::DefaultPeriod);

    // The targets of the current or last run, one per host, in the order the hosts were named;
    // at least one.
    std::size_t targetCount() const { return targets_.size(); }
    const TargetRun& target(std::size_t index) const { return *targets_[index]; }
    // The target whose status and figures the window shows; the first until another is shown.
    std::size_t shownTarget() const { return shown_; }
    // Shows that target's status line and labels in the window.
    void showTarget(std::size_t index);

    // The shown target's.
    const TargetRun& target() const { return *targets_[shown_]; }
    const Statistics& statistics() const { return target().statistics(); }
    const SampleSeries& series() const { return target().series(); }
    // The series as the chart plots it in the current display.
    SeriesView displayedSeries() const { return displayedSeries(shown_); }
    SeriesView displayedSeries(std::size_t index) const;
    const BucketHistory& bucketHistory() const { return target().bucketHistory(); }
    // The run's full statistics as the report that Copy Statistics and the fields' tooltip show.
    std::string statisticsReport() const;

    // The file results are recorded to, as given; empty when none is named.
    const std::string& recordFile() const { return recorder_.target(); }
    // Names the file every later run records to; empty stops recording. A run going on records
    // from its next result: when the file cannot be written it is not named, the status line
    // says so, and false comes back.
    bool setRecordFile(const std::string& path);
    // What an export writes for the samples the shown target's series holds, oldest first.
    std::vector<ResultRow> heldRows();

    // The shown target's events so far, oldest first; the thresholds hold for every target of
    // every later run too.
    const EventDetector& events() const { return target().events(); }
    void setEventThresholds(const EventDetector::Thresholds& thresholds);
    // Each listener hears of every event of a live run that starts or ends, in the order they
    // do; the report names the target's host and address.
    void addEventListener(EventListener listener);
    // Each listener hears of every stretch of results a target of a live run counts, in send
    // order within the target, before the events they make; firstSequence is the first one's
    // place among the target's counted results (1 for its first). A path's hops are targets too
    // (TargetRun::hopTtl); their results are the hops' answers (TargetRun::asHopAnswer).
    using ResultListener = std::function<void(const TargetRun& target, std::int64_t firstSequence,
                                              std::span<const PingResult> results)>;
    void addResultListener(ResultListener listener);
    // The address column of a hop's row: whoever answered its probe, the host where it reached
    // the host, empty where nobody answered.
    static std::string hopRowAddress(const PingResult& result, const std::string& hostAddress);
    // What happened to the shown target's request sent at this run time when it got no reply
    // ("timeout", "host unreachable from 192.0.2.1"); empty for a reply or a time not held.
    std::string bandText(std::int64_t sendTime) const { return target().bandText(sendTime); }
    // The host of the shown target of the current or last run, as typed.
    const std::string& host() const { return target().host(); }

    // Worker thread: the sink of the shown target's pinger. Public so that tests can feed
    // results as a worker would.
    void OnPingResult(const PingResult& result) { targets_[shown_]->onPingResult(result); }

private:
    // Everything a run or a review held forgotten, as before the first Start.
    void clear();
    // A target for each of count hosts, each set to the session's limit, display and thresholds.
    void useTargets(std::size_t count);
    // The run of host's path: the host's target first, then a target for each TTL a round probes.
    void startPath(const std::string& host);
    // A target for the hop of the next TTL, on the path's grid, started.
    void addHop();
    // Shows a recording of a path: its host first, then its hops by TTL, the path's discovery
    // and loss counted from their rows; the hosts the host field is to hold come back.
    std::string reviewPath(const std::vector<const Recording*>& parts);
    // The host's outages and heavy loss of a reviewed path say where they began, from the rows.
    void describeWhereEventsBegan(const std::vector<const Recording*>& hops, const Recording& host);
    // After a tick: as many hop targets as the path's rounds probe now, the host's TTL included.
    void fitHops();
    // After a tick: each hop's name as far as it is known.
    void nameHops();
    void noteRunTimeZero();
    // After a tick: the host's events still going say where on the path they begin, as its
    // hops now tell.
    void describeWhereEventsBegin();
    // The samples the targets showed since the last call, on the chart's one axis.
    void showSamples();
    void targetEnded(TargetRun& target) override;
    void resultsCounted(TargetRun& target, std::int64_t firstSequence,
                        std::span<const PingResult> results) override;
    void eventsChanged(TargetRun& target, const std::vector<EventDetector::Change>& changes) override;
    RunWindow* shownWindow(const TargetRun& target) override;
    void samplesShown(TargetRun& target, double firstTime, double newestTime) override;

    RunWindow& window_;
    ProbeSourceFactory makeProbeSource_;
    ProbeOptions probeOptions_;
    std::string probeSource_;
    Settings settings_;
    std::int32_t requestLimit_ = 0;
    RoundTripDisplay display_ = RoundTripDisplay::WholeMilliseconds;
    EventDetector::Thresholds thresholds_;
    Counting counting_ = Counting::Live;
    std::vector<std::unique_ptr<TargetRun>> targets_;
    std::size_t shown_ = 0;
    ResultRecorder recorder_;
    std::string reviewedFile_;
    std::optional<std::string> writeFailure_;
    // The grid several targets share; none for one host, whose pinger keeps its own.
    std::optional<RunGrid> grid_;
    // The wall clock at the time 0 of the run whose results are held, once known.
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc_;
    // The span of the samples shown since the run began, and whether this tick brought any.
    std::optional<double> firstSampleTime_;
    double newestSampleTime_ = 0;
    bool samplesShownBefore_ = false;
    bool samplesPending_ = false;
    std::vector<EventListener> eventListeners_;
    std::vector<ResultListener> resultListeners_;
    bool pathTracing_ = false;
    std::int32_t hopInterval_ = HopProbing::DefaultIntervalMilliseconds;
    std::optional<PathTrace> path_;
    bool pathMtuWatching_ = false;
    TargetRun::PathMtuWatching pathMtuWatch_{icmpPathMtuProbes(), {}, PathMtuWatch::DefaultPeriod};
    // The probe options of the run going on, which its MTU probes go with.
    ProbeOptions runProbeOptions_;
    AddressNames* addressNames_ = nullptr;
    // The switches the current or last run's probes were sent with, for its recording's probe
    // column; empty for plain echoes.
    std::string runProbeSwitches_;
};
