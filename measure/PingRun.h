#pragma once

#include "engine/ProbeSource.h"
#include "measure/EventReport.h"
#include "measure/RecordingReader.h"
#include "measure/ResultRecorder.h"
#include "measure/RunWindow.h"
#include "measure/TargetRun.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One window's ping runs, one after the other: the session that starts, stops and ticks the
// targets of the current run (one per host; see TargetRun), and holds what they share: the
// settings, the recording, the event listeners, the run's wall-clock time 0 and whether the
// results held are a live run's or a recording's. The window drives it (start, stop, the 100 ms
// tick, the settings) and shows what it reports through its RunWindow; nothing here knows a
// widget. Everything but the pingers' sinks runs on the window thread.
class PingRun final : private TargetRun::Session {
public:
    using Counting = TargetRun::Counting;

    struct Settings {
        std::int32_t interval = 100;
        std::int32_t timeout = 2000;
        std::int32_t payloadSize = 32;
    };

    // The window must outlive the run. makeProbeSource makes each target's pinger; by default on
    // the Linux ICMP layer with the program's own choices.
    explicit PingRun(RunWindow& window, ProbeSourceFactory makeProbeSource = icmpProbeSources());
    // Ends a run still going, so that no worker outlives the hand-off.
    ~PingRun() override;
    PingRun(const PingRun&) = delete;
    PingRun& operator=(const PingRun&) = delete;

    bool exists() const { return target_.running(); }
    // Begins a run for host unless one exists: the counters, labels and chart start empty; an
    // empty host or a recording file that cannot be written leaves it at that, with the reason
    // in the status line. The window is told runStarting before the pinger starts.
    void start(const std::string& host);
    // Shows a recording in place of the results held: a run going on ends, and the recording's
    // results are counted as a run counts its own (statistics, series, history and events), with
    // the view at its end and the events still going at its last row ended there. Its events are
    // shown, never told: they happened long ago. file: as the user named it. Start gives way to a
    // live run as always.
    void review(const Recording& recording, const std::string& file);
    // Live while the results held are a run's own, Review while they are a recording's.
    Counting counting() const override { return counting_; }
    // The file whose recording is shown; empty while the results held are a run's own.
    const std::string& reviewedFile() const { return reviewedFile_; }
    // The wall clock when the run clock of the results held read 0, once known.
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc() const;
    // The file a write failed to since the last Start, as the user named it; it stays named after
    // the run has ended, when the status line says " Stopped".
    const std::optional<std::string>& writeFailure() const { return writeFailure_; }
    // Whether the results of a run are being written to the file named for recording.
    bool recording() const { return recorder_.recording() && exists(); }
    // The Stop command: " Stopping ...", the run ended, " Stopped".
    void stop();
    // The one way a run ends, whatever ended it: every target's pinger ends at once.
    void StopRun();
    // The 100 ms tick: each target counts what its worker delivered, then a recording that failed
    // since the last tick.
    void OnTimer();
    // Everything held forgotten, the counters, labels and chart empty, as at a Start; for a
    // window that has no run going.
    void ResetStatistics() { clear(); }

    const Settings& settings() const { return settings_; }
    // The interval and payload size from the window's inputs, given to the pinger of a run going on.
    void SetSettings(std::int32_t interval, std::int32_t payloadSize);
    std::int32_t requestLimit() const { return target_.refreshCycle().requestLimit(); }
    void setRequestLimit(std::int32_t limit) { target_.refreshCycle().setRequestLimit(limit); }
    RoundTripDisplay display() const { return target_.refreshCycle().display(); }
    // Also rewrites Min, Max and Average in the new display from the figures held.
    void setDisplay(RoundTripDisplay display);

    // The run's target: the one host's pinger, counts, series, histories and events.
    const TargetRun& target() const { return target_; }
    const Statistics& statistics() const { return target_.statistics(); }
    const SampleSeries& series() const { return target_.series(); }
    // The series as the chart plots it in the current display.
    SeriesView displayedSeries() const;
    const BucketHistory& bucketHistory() const { return target_.bucketHistory(); }
    // The run's full statistics as the report that Copy Statistics and the fields' tooltip show.
    std::string statisticsReport() const;

    // The file results are recorded to, as given; empty when none is named.
    const std::string& recordFile() const { return recorder_.target(); }
    // Names the file every later run records to; empty stops recording. A run going on records
    // from its next result: when the file cannot be written it is not named, the status line
    // says so, and false comes back.
    bool setRecordFile(const std::string& path);
    // What an export writes for the samples the series holds, oldest first.
    std::vector<ResultRow> heldRows();

    // The run's events so far, oldest first; the thresholds hold for every later run too.
    const EventDetector& events() const { return target_.events(); }
    void setEventThresholds(const EventDetector::Thresholds& thresholds);
    // Each listener hears of every event of a live run that starts or ends, in the order they do.
    void addEventListener(EventListener listener);
    // What happened to the request sent at this run time when it got no reply ("timeout",
    // "host unreachable from 192.0.2.1"); empty for a reply or a time not held.
    std::string bandText(std::int64_t sendTime) const { return target_.bandText(sendTime); }
    // The host of the current or last run, as typed.
    const std::string& host() const { return target_.host(); }

    // Worker thread: the pinger's sink. Public so that tests can feed results as a worker would.
    void OnPingResult(const PingResult& result) { target_.onPingResult(result); }

private:
    // Everything a run or a review held forgotten, as before the first Start.
    void clear();
    void noteRunTimeZero();
    void targetEnded(TargetRun& target) override;
    void resultsCounted(TargetRun& target, std::int64_t firstSequence,
                        std::span<const PingResult> results) override;
    void eventsChanged(TargetRun& target, const std::vector<EventDetector::Change>& changes) override;

    RunWindow& window_;
    ProbeSourceFactory makeProbeSource_;
    Settings settings_;
    Counting counting_ = Counting::Live;
    TargetRun target_;
    ResultRecorder recorder_;
    std::string reviewedFile_;
    std::optional<std::string> writeFailure_;
    // The wall clock at the time 0 of the run whose results are held, once known.
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc_;
    std::vector<EventListener> eventListeners_;
};
