#pragma once

#include "engine/CPinger.h"
#include "engine/ProbeSource.h"
#include "measure/BucketHistory.h"
#include "measure/EventDetector.h"
#include "measure/EventReport.h"
#include "measure/RecordingReader.h"
#include "measure/RefreshCycle.h"
#include "measure/ResultHandOff.h"
#include "measure/ResultHistory.h"
#include "measure/ResultRecorder.h"
#include "measure/RunControl.h"
#include "measure/RunWindow.h"
#include "measure/SampleSeries.h"
#include "measure/Statistics.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ViewPortManager;

// One window's ping runs, one after the other: the pinger of the current run, the hand-off from
// its worker, the chart series, the statistics, the refresh cycle, the recording, the history of
// full results and the run's wall-clock time 0. The window drives it (start, stop, the 100 ms
// tick, the settings) and shows what it reports through its RunWindow; nothing here knows a
// widget. Everything but the pinger's sink runs on the window thread.
class PingRun final : private RunControl {
public:
    struct Settings {
        std::int32_t interval = 100;
        std::int32_t timeout = 2000;
        std::int32_t payloadSize = 32;
    };

    // The viewport and the window must outlive the run. makeProbeSource makes each run's pinger;
    // by default on the Linux ICMP layer with the program's own choices.
    PingRun(ViewPortManager& viewport, RunWindow& window,
            ProbeSourceFactory makeProbeSource = icmpProbeSources());
    // Ends a run still going, so that no worker outlives the hand-off.
    ~PingRun() override;
    PingRun(const PingRun&) = delete;
    PingRun& operator=(const PingRun&) = delete;

    bool exists() const { return pinger_ != nullptr; }
    // Begins a run for host unless one exists: the counters, labels and chart start empty; an
    // empty host or a recording file that cannot be written leaves it at that, with the reason
    // in the status line. The window is told runStarting before the pinger starts.
    void start(const std::string& host);
    // Shows a recording in place of the results held: a run going on ends, and the recording's
    // results are counted as a run counts its own (statistics, series, history and whatever
    // listens to counted results), with the view at its end. file: as the user named it. Start
    // gives way to a live run as always.
    void review(const Recording& recording, const std::string& file);
    // The file whose recording is shown; empty while the results held are a run's own.
    const std::string& reviewedFile() const { return reviewedFile_; }
    // The wall clock when the run clock of the results held read 0, once known.
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc() const { return runTimeZeroUtc_; }
    // The file a write failed to since the last Start, as the user named it; it stays named after
    // the run has ended, when the status line says " Stopped".
    const std::optional<std::string>& writeFailure() const { return writeFailure_; }
    // Whether the results of a run are being written to the file named for recording.
    bool recording() const { return recorder_.recording() && pinger_ != nullptr; }
    // The Stop command: " Stopping ...", the run ended, " Stopped".
    void stop();
    void StopRun() override;
    // The 100 ms tick: the refresh cycle, then a recording that failed since the last tick.
    void OnTimer();
    // Counters, labels and chart to their empty state, as at a Start.
    void ResetStatistics();

    const Settings& settings() const { return settings_; }
    // The interval and payload size from the window's inputs, given to the pinger of a run going on.
    void SetSettings(std::int32_t interval, std::int32_t payloadSize);
    std::int32_t requestLimit() const { return refreshCycle_.requestLimit(); }
    void setRequestLimit(std::int32_t limit) { refreshCycle_.setRequestLimit(limit); }
    RoundTripDisplay display() const { return refreshCycle_.display(); }
    // Also rewrites Min, Max and Average in the new display from the figures held.
    void setDisplay(RoundTripDisplay display);

    const Statistics& statistics() const { return statistics_; }
    const SampleSeries& series() const { return series_; }
    // The series as the chart plots it in the current display.
    SeriesView displayedSeries() const;
    // What the chart plots for the view from viewStart to viewEnd (seconds) over plotPixels
    // columns: the series; or, where the view reaches before its oldest sample, the run's history
    // at the detail the columns can show (each bucket as its lowest and highest round trip, and a
    // lost request where it lost any, each point with the bucket's share of lost requests), with
    // the series after it where the buckets would be coarser than the samples. Valid until the
    // next call.
    SeriesView chartSeries(double viewStart, double viewEnd, int plotPixels);
    // What the last chartSeries gave, with the series as it is now where it gave only the series.
    SeriesView chartedSeries() const;
    const BucketHistory& bucketHistory() const { return bucketHistory_; }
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
    const EventDetector& events() const { return events_; }
    void setEventThresholds(const EventDetector::Thresholds& thresholds);
    // Each listener hears of every event that starts or ends, in the order they do.
    void addEventListener(EventListener listener);
    // What happened to the request sent at this run time when it got no reply ("timeout",
    // "host unreachable from 192.0.2.1"); empty for a reply or a time not held.
    std::string bandText(std::int64_t sendTime) const;
    // The host of the current or last run, as typed.
    const std::string& host() const { return host_; }

    // Worker thread: the pinger's sink. Public so that tests can feed results as a worker would.
    void OnPingResult(const PingResult& result);

private:
    std::optional<Resolution> currentResolution() const override;
    void resultsCounted(std::int64_t firstSequence, std::span<const PingResult> results) override;
    void noteRunTimeZero();
    void tellEvents(const std::vector<EventDetector::Change>& changes);

    RunWindow& window_;
    ProbeSourceFactory makeProbeSource_;
    Settings settings_;
    std::unique_ptr<CPinger> pinger_;
    ResultHandOff handOff_;
    SampleSeries series_;
    Statistics statistics_;
    RefreshCycle refreshCycle_;
    ResultRecorder recorder_;
    ResultHistory resultHistory_{SampleSeries::Capacity};
    BucketHistory bucketHistory_;
    // The series with the history before it, when the last chartSeries reached into the history.
    std::vector<double> chartTimes_;
    std::vector<double> chartValues_;
    std::vector<double> chartLostShares_;
    bool chartReachesHistory_ = false;
    std::string reviewedFile_;
    std::optional<std::string> writeFailure_;
    // The wall clock at the time 0 of the run whose results are held, once known.
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc_;
    EventDetector events_;
    // Set once the run's events were finished, so that results counted after its stop start none.
    bool eventsFinished_ = false;
    // Off while a recording is counted: its events are shown, not told.
    bool tellingEvents_ = true;
    std::vector<EventListener> eventListeners_;
    std::string host_;
    IpAddress address_;
};
