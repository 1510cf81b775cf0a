#include "measure/RefreshCycle.h"

#include "engine/PingResult.h"
#include "measure/EventText.h"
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
                           RunControl& run, RunWindow& window)
    : handOff_(handOff), series_(series), statistics_(statistics), run_(run), window_(window) {}

void RefreshCycle::ResetStatistics() {
    statistics_.ResetStatistics();
    series_.sampleCount = 0;
    unansweredText_.clear();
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
    const auto sliceLength = static_cast<std::size_t>(std::max(series_.capacity() / 2, 1));
    std::vector<PingResult> slice;
    slice.reserve(std::min(sliceLength, results.size()));
    for (std::size_t first = 0; first < results.size(); first += sliceLength) {
        const auto recorded = results.subspan(first, std::min(sliceLength, results.size() - first));
        slice.clear();
        std::transform(recorded.begin(), recorded.end(), std::back_inserter(slice),
                       [](const RecordedResult& result) { return result.toResult(); });
        count(slice, Counting::Review);
    }
    for (const StatisticsLabelText& label : statistics_.labelRefresh(
             std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), display_)) {
        window_.setStatisticsLabelText(label.label, label.text);
    }
    showSamples(RunSamples::FirstOfRun);
}

void RefreshCycle::count(std::span<const PingResult> results, Counting counting) {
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

    showSamples(samples);
}

// A tick that took only a resolution result (or results the limit dropped before any sample of
// the run) has no oldest or newest sample to give the chart; the range and view stay as Start
// left them until the first sample arrives.
void RefreshCycle::showSamples(RunSamples samples) {
    if (series_.sampleCount > 0) {
        window_.samplesShown(runFirstSampleTime_, series_.sampleTimes[series_.sampleCount - 1],
                             samples == RunSamples::FirstOfRun);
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
    if (counting == Counting::Live) {
        followAnswers(stretch);
    }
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
            resolution->socketAccess == SocketAccess::Denied ? RunStatus::of(RunStatus::Kind::NoPermission)
            : resolution->refusedOption != RefusedOption::None
                ? RunStatus::optionRefused(resolution->refusedOption, resolution->socketError,
                                           resolution->resolvedAddress, resolution->probeOptions)
                : RunStatus::socketFailed(resolution->socketError, resolution->resolvedAddress));
        run_.StopRun();
        // Every request of this run failed before it was sent; none of them is a measurement.
        // What follows in this batch and whatever the worker handed over before it ended belong
        // to the refused run, so they are dropped like the results of a run that never resolved.
        handOff_.DiscardResults();
        return false;
    }
    unansweredText_.clear();
    window_.showStatus(RunStatus::pinging(resolution->resolvedAddress));
    return true;
}

// Timeouts between the errors change nothing: a router sends only so many errors a second.
void RefreshCycle::followAnswers(std::span<const PingResult> stretch) {
    std::string text = unansweredText_;
    for (const PingResult& result : stretch) {
        if (result.code >= 0) {
            // A refused connect is an answer: the host is up, its port closed.
            text = result.answer == AnswerKind::Refused ? "refused" : "";
        } else if (result.code == ResultCode::Failed) {
            text = EventText::resultText(result);
        }
    }
    if (text == unansweredText_) {
        return;
    }
    unansweredText_ = std::move(text);
    if (const std::optional<RunControl::Resolution> resolution = run_.currentResolution()) {
        window_.showStatus(unansweredText_.empty()
                               ? RunStatus::pinging(resolution->resolvedAddress)
                               : RunStatus::pingingUnanswered(resolution->resolvedAddress, unansweredText_));
    }
}
