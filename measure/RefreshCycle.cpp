#include "measure/RefreshCycle.h"

#include "chart/core/ViewPortManager.h"
#include "engine/PingResult.h"
#include "measure/RecordingReader.h"
#include "measure/ResultHandOff.h"
#include "measure/RunControl.h"
#include "measure/RunWindow.h"
#include "measure/SampleSeries.h"
#include "measure/Statistics.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

RefreshCycle::RefreshCycle(ResultHandOff& handOff, SampleSeries& series, Statistics& statistics,
                           ViewPortManager& viewport, RunControl& run, RunWindow& window)
    : handOff_(handOff), series_(series), statistics_(statistics), viewport_(viewport), run_(run),
      window_(window) {}

void RefreshCycle::ResetStatistics() {
    statistics_.ResetStatistics();
    series_.sampleCount = 0;
    window_.showStatus(RunStatus::of(RunStatus::Kind::Empty));
    for (StatisticsLabel label : {StatisticsLabel::Sent, StatisticsLabel::Timeout, StatisticsLabel::Min,
                                  StatisticsLabel::Max, StatisticsLabel::Average}) {
        window_.setStatisticsLabelText(label, {});
    }
}

void RefreshCycle::setDisplay(RoundTripDisplay display) {
    display_ = display;
    series_.keepFineValues(display == RoundTripDisplay::Fractions);
}

// The decision is taken on the state before this tick's results: a view whose right edge is
// within 1 ms of the newest sample is showing the newest data and keeps doing so.
RefreshCycle::Follow RefreshCycle::followDecision() const {
    if (series_.sampleCount < 1) {
        return Follow::No;
    }
    const double right =
        viewport_.valueAtViewportPosition(viewport_.viewportLeft() + viewport_.viewportWidth());
    const double newest = series_.sampleTimes[series_.sampleCount - 1];
    // Written so that a NaN on either side means "do not follow".
    return right + 0.001 >= newest ? Follow::Yes : Follow::No;
}

void RefreshCycle::OnTimer() {
    // Read before the buffers are swapped: whatever the run reported before its helper went away
    // is in this tick's results, and is counted before the run ends.
    const std::optional<HelperEnd> helperEnd = run_.helperEnd();
    count(handOff_.SwapResultBuffers(), Counting::Live);
    if (helperEnd && run_.currentResolution()) {
        window_.showStatus(RunStatus::helperEnded(*helperEnd));
        run_.StopRun();
    }
}

void RefreshCycle::countRecorded(std::span<const RecordedResult> results) {
    // Slices no bigger than half the series, so that each compaction keeps the newest half; each
    // is widened into the pinger's results on its own, so the whole file never is.
    constexpr std::size_t Slice = SampleSeries::Capacity / 2;
    std::vector<PingResult> slice;
    slice.reserve(std::min(Slice, results.size()));
    for (std::size_t first = 0; first < results.size(); first += Slice) {
        const auto recorded = results.subspan(first, std::min(Slice, results.size() - first));
        slice.clear();
        std::transform(recorded.begin(), recorded.end(), std::back_inserter(slice),
                       [](const RecordedResult& result) { return result.toResult(); });
        count(slice, Counting::Review);
    }
    for (const StatisticsLabelText& label : statistics_.labelRefresh(
             std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), display_)) {
        window_.setStatisticsLabelText(label.label, label.text);
    }
    if (series_.sampleCount > 0) {
        updateChartRange(Follow::No, RunSamples::FirstOfRun);
    }
}

void RefreshCycle::count(std::span<const PingResult> results, Counting counting) {
    const Follow follow = followDecision();
    // Start empties the series; samples taken into an empty series are the first of a run.
    const RunSamples samples = series_.sampleCount == 0 ? RunSamples::FirstOfRun : RunSamples::More;
    if (results.empty()) {
        return;
    }

    // Room for every result taken, also those that the walk skips, so the walk never runs past
    // the end of the arrays.
    series_.makeRoom(static_cast<int>(results.size()));

    const std::int32_t minimumBefore = statistics_.minimumMark(display_);
    const std::int32_t maximumBefore = statistics_.maximumMark(display_);

    std::size_t taken = 0;
    while (taken < results.size()) {
        const std::size_t counted = results[taken].code == ResultCode::ResolutionFinished
                                        ? (takeResolution() ? 1 : 0)
                                        : takeResults(results.subspan(taken), counting);
        if (counted == 0) {
            break;
        }
        taken += counted;
    }
    // The microsecond figures take the walk's results in one pass, before the labels are made.
    statistics_.roundTrips.add(results.first(taken));

    if (counting == Counting::Review) {
        return;
    }
    if (statistics_.sentCount > 0) {
        for (const StatisticsLabelText& label :
             statistics_.labelRefresh(minimumBefore, maximumBefore, display_)) {
            window_.setStatisticsLabelText(label.label, label.text);
        }
    }

    // A tick that took only a resolution result (or results the limit dropped before any sample
    // of the run) has no oldest or newest sample to give the chart; the range and view stay as
    // Start left them until the first sample arrives.
    if (series_.sampleCount > 0) {
        updateChartRange(follow, samples);
    }
}

std::size_t RefreshCycle::takeResults(std::span<const PingResult> results, Counting counting) {
    const std::int32_t limit = counting == Counting::Live ? requestLimit_ : 0;
    if (limit > 0 && statistics_.sentCount >= limit) {
        return 0;
    }
    // The stretch ends before the next resolution result, and with the result that reaches the
    // limit, which is still counted and plotted.
    auto count = static_cast<std::size_t>(
        std::find_if(results.begin(), results.end(),
                     [](const PingResult& result) { return result.code == ResultCode::ResolutionFinished; }) -
        results.begin());
    if (limit > 0) {
        count = std::min(count, static_cast<std::size_t>(limit - statistics_.sentCount));
    }
    const std::span<const PingResult> stretch = results.first(count);

    if (series_.sampleCount == 0 && count > 0) {
        runFirstSampleTime_ = stretch.front().sendTime / 1000.0;
    }
    const std::int64_t firstSequence = statistics_.sentCount + 1;
    statistics_.sentCount += static_cast<std::int64_t>(count);
    run_.resultsCounted(firstSequence, stretch);
    if (limit > 0 && statistics_.sentCount >= limit) {
        window_.showStatus(RunStatus::of(RunStatus::Kind::Stopping));
        run_.StopRun();
        window_.showStatus(RunStatus::of(RunStatus::Kind::Stopped));
    }

    statistics_.countCodes(stretch);
    series_.append(stretch);
    return count;
}

bool RefreshCycle::takeResolution() {
    const std::optional<RunControl::Resolution> resolution = run_.currentResolution();
    if (!resolution) {
        // The user stopped the run before its resolution result arrived; the status line keeps
        // what Stop wrote.
        return true;
    }
    if (resolution->resolvedAddress.isNone()) {
        window_.showStatus(RunStatus::of(RunStatus::Kind::CannotResolve));
        run_.StopRun();
        return true;
    }
    if (resolution->socketAccess == SocketAccess::Denied ||
        resolution->socketAccess == SocketAccess::Failed) {
        window_.showStatus(
            resolution->socketAccess == SocketAccess::Denied
                ? RunStatus::of(RunStatus::Kind::NoPermission)
                : RunStatus::socketFailed(resolution->socketError, resolution->resolvedAddress));
        run_.StopRun();
        // Every request of this run failed before it was sent; none of them is a measurement.
        // What follows in this batch and whatever the worker handed over before it ended belong
        // to the refused run, so they are dropped like the results of a run that never resolved.
        handOff_.DiscardResults();
        return false;
    }
    window_.showStatus(RunStatus::pinging(resolution->resolvedAddress));
    return true;
}

void RefreshCycle::updateChartRange(Follow follow, RunSamples samples) {
    const double initialRange = initialRangeSeconds;
    const int count = series_.sampleCount;
    // The view of the run before, in seconds; 0 before the first run, when no range was set.
    const double viewSeconds =
        viewport_.viewportWidth() * (viewport_.fullRangeMaximum() - viewport_.fullRangeMinimum());

    // The whole run: what the series no longer holds, the run's history shows.
    double first = runFirstSampleTime_;
    if (first < initialRange / 100.0) {
        first = 0;
    }
    const double last = series_.sampleTimes[count - 1];
    const double span = last - first;
    double end = span < initialRange ? first + initialRange : last;
    // Once the plot's pixel columns are known, a view that follows moves by whole columns, so that
    // the picture already drawn moves with it: it may end up to a column after the newest sample,
    // and the range reaches as far.
    std::optional<double> followingStart;
    if (samples == RunSamples::More && follow == Follow::Yes && viewport_.plotPixels() > 0 &&
        viewSeconds > 0) {
        const double start = viewport_.followingStart(last);
        if (start != viewport_.valueAtViewportPosition(viewport_.viewportLeft())) {
            followingStart = start;
            end = std::max(end, start + viewSeconds);
        }
    }
    bool scaleChanged = viewport_.updateFullRange(first, end);

    if (samples == RunSamples::FirstOfRun) {
        // Fitting the last run's view into the new range would show where that run was, with
        // the new data out of sight until they reach it. A new run shows its data at once: the
        // view keeps its span where the range allows and starts with the data.
        viewport_.setViewportWidth(viewSeconds > 0 ? std::min(viewSeconds / (end - first), 1.0) : 1.0);
        viewport_.anchorAtValue(last);
        scaleChanged = true;
    } else if (followingStart) {
        viewport_.setViewportLeft(viewport_.viewportPositionOfValue(*followingStart));
        scaleChanged = true;
    } else if (follow == Follow::Yes) {
        const double position = viewport_.viewportPositionOfValue(last);
        const double width = viewport_.viewportWidth();
        if (position > viewport_.viewportLeft() + width) {
            viewport_.setViewportLeft(position - width);
            scaleChanged = true;
        }
    }

    viewport_.setZoomInWidthLimit(
        zoomLimitSeconds / (viewport_.valueAtViewportPosition(1.0) - viewport_.valueAtViewportPosition(0)));

    window_.requestViewportUpdate(scaleChanged || span < initialRange ? ChartRedraw::Needed
                                                                      : ChartRedraw::NotNeeded);
}
