#pragma once

#include "measure/RoundTripDisplay.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class ResultHandOff;
struct PingResult;
struct RecordedResult;
class RunControl;
class RunWindow;
struct SampleSeries;
struct Statistics;

// The window thread's 100 ms heartbeat of one target: takes the results the worker delivered since
// the last tick, counts them, appends them to the chart series, enforces the request limit and
// tells the window the send times of the run's first and newest sample, which the chart's range
// and view follow. Holds references only; the owner (the target) keeps every object alive for
// the cycle's whole life.
class RefreshCycle {
public:
    // How results are counted: a live run's as the ticks take them, up to its request limit, with
    // the labels and the chart following each tick; a recording's all at once with no limit, the
    // labels and the chart set once at its end.
    enum class Counting { Live, Review };

    RefreshCycle(ResultHandOff& handOff, SampleSeries& series, Statistics& statistics, RunControl& run,
                 RunWindow& window);

    // One tick of the 100 ms refresh timer, whether or not a run exists.
    void OnTimer();
    // Counts results read back from a recording as ticks would have counted them (no resolution
    // result among them, no request limit), then writes the labels and shows the samples once,
    // as the first of a run.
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
    enum class RunSamples { FirstOfRun, More };

    // A tick's work on the results it took.
    void count(std::span<const PingResult> results, Counting counting);
    // Counts and plots the results from the first up to the next resolution result or a live
    // run's request limit, whichever comes first; returns how many. 0 when the limit was reached
    // before them.
    std::size_t takeResults(std::span<const PingResult> results, Counting counting);
    // False when the walk must end: the run was refused its socket and everything after its
    // resolution result belongs to it.
    bool takeResolution();
    // The status line names the newest ICMP error that came since the last reply, as long as no
    // reply came after it; the counters stay as they are.
    void followAnswers(std::span<const PingResult> stretch);
    void showSamples(RunSamples samples);

    ResultHandOff& handOff_;
    SampleSeries& series_;
    Statistics& statistics_;
    RunControl& run_;
    RunWindow& window_;
    std::int32_t requestLimit_ = 0;
    RoundTripDisplay display_ = RoundTripDisplay::WholeMilliseconds;
    // The send time of the run's first sample, in seconds: the chart's range starts there, the
    // series may since have let it go.
    double runFirstSampleTime_ = 0;
    // What the newest ICMP error since the last reply said; empty after a reply.
    std::string unansweredText_;
};
