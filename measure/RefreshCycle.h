#pragma once

#include "measure/RoundTripDisplay.h"

#include <cstddef>
#include <cstdint>
#include <span>

class ResultHandOff;
struct PingResult;
struct RecordedResult;
class RunControl;
class RunWindow;
class ViewPortManager;
struct SampleSeries;
struct Statistics;

// The window thread's 100 ms heartbeat: takes the results the worker delivered since the last
// tick, counts them, appends them to the chart series, enforces the request limit and keeps the
// chart's x range and viewport following the newest sample. Holds references only; the owner
// (the run) keeps every object alive for the cycle's whole life.
class RefreshCycle {
public:
    // How results are counted: a live run's as the ticks take them, up to its request limit, with
    // the labels and the chart following each tick; a recording's all at once with no limit, the
    // labels and the chart set once at its end.
    enum class Counting { Live, Review };

    // The shortest span of the full x range; a hundredth of it (0.6 s) is the threshold below
    // which the oldest sample time counts as 0.
    static constexpr std::int32_t initialRangeSeconds = 60;
    // The narrowest view the user can zoom in to.
    static constexpr std::int32_t zoomLimitSeconds = 10;
    RefreshCycle(ResultHandOff& handOff, SampleSeries& series, Statistics& statistics,
                 ViewPortManager& viewport, RunControl& run, RunWindow& window);

    // One tick of the 100 ms refresh timer, whether or not a run exists.
    void OnTimer();
    // Counts results read back from a recording as ticks would have counted them (no resolution
    // result among them, no request limit), then writes the labels and sets the chart's range
    // once, with the view at the newest result.
    void countRecorded(std::span<const RecordedResult> results);

    // Counters to their reset values, no sample held, and the status line and the five
    // statistics labels emptied. Called at dialog initialisation and by Start.
    void ResetStatistics();

    // 0 = no limit; otherwise the number of counted results after which a run stops. Kept for the
    // dialog's whole life, so a limit from the command line holds for every later run.
    std::int32_t requestLimit() const { return requestLimit_; }
    void setRequestLimit(std::int32_t limit) { requestLimit_ = limit; }

    // The unit of the Min, Max and Average labels the ticks write.
    RoundTripDisplay display() const { return display_; }
    // The series keeps fine values for the chart only while they are shown.
    void setDisplay(RoundTripDisplay display);

private:
    enum class Follow { No, Yes };
    enum class RunSamples { FirstOfRun, More };

    Follow followDecision() const;
    // A tick's work on the results it took.
    void count(std::span<const PingResult> results, Counting counting);
    // Counts and plots the results from the first up to the next resolution result or a live
    // run's request limit, whichever comes first; returns how many. 0 when the limit was reached
    // before them.
    std::size_t takeResults(std::span<const PingResult> results, Counting counting);
    // False when the walk must end: the run was refused its socket and everything after its
    // resolution result belongs to it.
    bool takeResolution();
    void updateChartRange(Follow follow, RunSamples samples);

    ResultHandOff& handOff_;
    SampleSeries& series_;
    Statistics& statistics_;
    ViewPortManager& viewport_;
    RunControl& run_;
    RunWindow& window_;
    std::int32_t requestLimit_ = 0;
    RoundTripDisplay display_ = RoundTripDisplay::WholeMilliseconds;
    // The send time of the run's first sample, in seconds: the chart's range starts there.
    double runFirstSampleTime_ = 0;
};
