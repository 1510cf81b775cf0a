#include "measure/PingRun.h"

#include "measure/EventText.h"
#include "measure/StatisticsReport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {
// A reply's round trip in ms, to the microsecond where the engine measured it; NaN for a request
// that was lost.
double historyValue(const PingResult& result) {
    if (result.code < 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return result.rttMicroseconds >= 0 ? result.rttMicroseconds / 1000.0 : static_cast<double>(result.code);
}
} // namespace

PingRun::PingRun(ViewPortManager& viewport, RunWindow& window, ProbeSourceFactory makeProbeSource)
    : window_(window), makeProbeSource_(std::move(makeProbeSource)),
      refreshCycle_(handOff_, series_, statistics_, viewport, *this, window) {}

PingRun::~PingRun() {
    if (pinger_) {
        pinger_->Stop();
    }
}

void PingRun::start(const std::string& host) {
    if (pinger_) {
        return;
    }
    ResetStatistics();
    resultHistory_.clear();
    runTimeZeroUtc_.reset();
    events_.clear();
    eventsFinished_ = false;
    address_ = {};
    reviewedFile_.clear();
    writeFailure_.reset();
    window_.requestViewportUpdate(ChartRedraw::Needed);
    // Taken as typed: a name of blanks goes to resolution and fails there.
    if (host.empty()) {
        window_.showStatus(RunStatus::of(RunStatus::Kind::EnterHost));
        return;
    }
    recorder_.setHost({host, {}});
    // The user asked for this run on file: without the file there is no run.
    if (recorder_.hasTarget() && !recorder_.begin()) {
        window_.showStatus(RunStatus::cannotWrite(recorder_.target()));
        return;
    }
    host_ = host;
    window_.runStarting(host);
    window_.showStatus(RunStatus::of(RunStatus::Kind::Resolving));
    handOff_.DiscardResults();
    series_.sampleCount = 0;
    pinger_ = makeProbeSource_(ProbeOptions{});
    pinger_->SetSettings(settings_.interval, settings_.timeout, settings_.payloadSize);
    pinger_->Start(host, [this](const PingResult& result) { OnPingResult(result); });
}

void PingRun::stop() {
    window_.showStatus(RunStatus::of(RunStatus::Kind::Stopping));
    StopRun();
    window_.showStatus(RunStatus::of(RunStatus::Kind::Stopped));
}

// The one way a run ends, whatever ended it. It returns at once: the pinger drops the requests in
// flight and abandons a resolution still running, and reports nothing more.
void PingRun::StopRun() {
    if (pinger_) {
        pinger_->Stop();
        noteRunTimeZero();
        pinger_.reset();
        std::vector<EventDetector::Change> changes;
        events_.finish(changes);
        eventsFinished_ = true;
        tellEvents(changes);
    }
    recorder_.flush();
    window_.runEnded();
}

void PingRun::OnTimer() {
    refreshCycle_.OnTimer();
    // The run goes on without its recording.
    if (std::optional<std::string> failed = recorder_.takeWriteFailure()) {
        writeFailure_ = *failed;
        // After the run's end the status line keeps " Stopped"; the failure shows beside it.
        if (pinger_) {
            window_.showStatus(RunStatus::cannotWrite(std::move(*failed)));
        }
    }
}

void PingRun::review(const Recording& recording, const std::string& file) {
    if (pinger_) {
        StopRun();
    }
    // The last run's file is finished: no row of the recording goes into it.
    recorder_.setTarget(recorder_.target());
    ResetStatistics();
    resultHistory_.clear();
    handOff_.DiscardResults();
    writeFailure_.reset();
    runTimeZeroUtc_ = recording.runTimeZeroUtc;
    reviewedFile_ = file;
    events_.clear();
    eventsFinished_ = false;
    address_ = {};
    host_ = recording.host;
    // The file's events fill the list as the live run's did, ended where the file ends, but they
    // happened long ago: nobody is notified and no command runs for them.
    tellingEvents_ = false;
    refreshCycle_.countRecorded(recording.results);
    std::vector<EventDetector::Change> ended;
    events_.finish(ended);
    eventsFinished_ = true;
    tellingEvents_ = true;
    window_.showStatus(RunStatus::reviewing(file));
    window_.reviewShown(file, recording.host);
    window_.requestViewportUpdate(ChartRedraw::Needed);
}

void PingRun::ResetStatistics() {
    refreshCycle_.ResetStatistics();
    bucketHistory_.clear();
    chartReachesHistory_ = false;
}

void PingRun::SetSettings(std::int32_t interval, std::int32_t payloadSize) {
    settings_.interval = interval;
    settings_.payloadSize = payloadSize;
    if (pinger_) {
        pinger_->SetSettings(settings_.interval, settings_.timeout, settings_.payloadSize);
    }
}

void PingRun::setDisplay(RoundTripDisplay display) {
    refreshCycle_.setDisplay(display);
    for (const StatisticsLabelText& label : statistics_.roundTripLabels(display)) {
        window_.setStatisticsLabelText(label.label, label.text);
    }
}

SeriesView PingRun::displayedSeries() const {
    return display() == RoundTripDisplay::Fractions ? series_.fineView() : series_.view();
}

SeriesView PingRun::chartSeries(double viewStart, double viewEnd, int plotPixels) {
    const SeriesView held = displayedSeries();
    chartReachesHistory_ = held.sampleCount > 0 && viewStart < held.sampleTimes[0] &&
                           !bucketHistory_.empty() && bucketHistory_.oldestTime() < held.sampleTimes[0] &&
                           plotPixels > 0;
    if (!chartReachesHistory_) {
        return held;
    }
    const double oldestHeld = held.sampleTimes[0];
    const double columnWidth = (viewEnd - viewStart) / plotPixels;
    const double bucketWidth = bucketHistory_.bucketWidth(viewStart, columnWidth);
    // Where a bucket is at most two columns wide, the buckets stand for the series' samples too,
    // up to the one still filling: a view of a whole day then plots a few thousand points, not the
    // series' 50,000 on top of them. In a finer view the series shows each sample.
    const double seriesFrom =
        bucketWidth < 2.0 * columnWidth
            ? std::max(oldestHeld, bucketHistory_.newestBucketStart(viewStart, columnWidth))
            : oldestHeld;
    // Beyond the view, one bucket's points or one sample carry the line to its right edge.
    const double historyTo = std::min(seriesFrom, viewEnd + bucketWidth);
    const bool wholeMilliseconds = display() == RoundTripDisplay::WholeMilliseconds;
    // As the series rounds microseconds: half a millisecond up.
    const auto shown = [wholeMilliseconds](float value) {
        return wholeMilliseconds ? std::floor(static_cast<double>(value) + 0.5) : static_cast<double>(value);
    };
    chartTimes_.clear();
    chartValues_.clear();
    chartLostShares_.clear();
    const auto add = [&](double time, double value, double lostShare) {
        // The bucket that holds the first sample plotted from the series ends where it begins.
        if (time < historyTo) {
            chartTimes_.push_back(time);
            chartValues_.push_back(value);
            chartLostShares_.push_back(lostShare);
        }
    };
    bucketHistory_.forEachBucket(viewStart, historyTo, columnWidth,
                                 [&](double start, double width, const HistoryBucket& bucket) {
                                     // Each of a bucket's points stands for its share of lost
                                     // requests, so that a column's loss is not one in three.
                                     const double lostShare = static_cast<double>(bucket.lost) / bucket.count;
                                     if (bucket.lost > 0) {
                                         add(start, SeriesView::NoValue, lostShare);
                                     }
                                     if (bucket.replies() > 0) {
                                         add(start + width * 0.25, shown(bucket.lowest), lostShare);
                                         add(start + width * 0.75, shown(bucket.highest), lostShare);
                                     }
                                 });
    if (seriesFrom < viewEnd + bucketWidth) {
        const double* heldEnd = held.sampleTimes + held.sampleCount;
        const double* first = std::lower_bound(held.sampleTimes, heldEnd, seriesFrom);
        const double* afterView = std::upper_bound(first, heldEnd, viewEnd);
        // Up to the first sample after the view, where there is one.
        const double* last = afterView == heldEnd ? heldEnd : afterView + 1;
        for (const double* time = first; time != last; ++time) {
            const double value = held.sampleValues[time - held.sampleTimes];
            chartTimes_.push_back(*time);
            chartValues_.push_back(value);
            chartLostShares_.push_back(value == SeriesView::NoValue ? 1.0 : 0.0);
        }
    }
    return chartedSeries();
}

SeriesView PingRun::chartedSeries() const {
    if (!chartReachesHistory_) {
        return displayedSeries();
    }
    return {chartTimes_.data(), chartValues_.data(), static_cast<int>(chartTimes_.size()),
            chartLostShares_.data()};
}

std::string PingRun::statisticsReport() const {
    return ::statisticsReport(statistics_.roundTrips);
}

bool PingRun::setRecordFile(const std::string& path) {
    recorder_.setTarget(path);
    if (pinger_ && recorder_.hasTarget() && !recorder_.begin()) {
        recorder_.setTarget({});
        window_.showStatus(RunStatus::cannotWrite(path));
        return false;
    }
    return true;
}

std::vector<ResultRow> PingRun::heldRows() {
    noteRunTimeZero();
    return resultHistory_.newestRows(series_.sampleCount, runTimeZeroUtc_);
}

void PingRun::OnPingResult(const PingResult& result) {
    handOff_.OnPingResult(result);
}

std::optional<RunControl::Resolution> PingRun::currentResolution() const {
    if (!pinger_) {
        return std::nullopt;
    }
    return Resolution{pinger_->resolvedAddress(), pinger_->socketAccess(), pinger_->socketError()};
}

void PingRun::resultsCounted(std::int64_t firstSequence, std::span<const PingResult> results) {
    noteRunTimeZero();
    if (pinger_ && address_.IsNone()) {
        address_ = pinger_->resolvedAddress();
    }
    // Results come only after the resolution, and the pinger keeps its address until it is gone.
    if (recorder_.host().address.empty() && pinger_ && !pinger_->resolvedAddress().IsNone()) {
        recorder_.setHost({recorder_.host().name, pinger_->resolvedAddress().ToString()});
    }
    std::int64_t sequence = firstSequence;
    std::vector<EventDetector::Change> changes;
    for (const PingResult& result : results) {
        resultHistory_.append(sequence, result);
        bucketHistory_.add(static_cast<double>(result.sendTime) / 1000.0, historyValue(result));
        if (recorder_.recording()) {
            recorder_.record(ResultRow::from(sequence, result, runTimeZeroUtc_));
        }
        if (!eventsFinished_) {
            events_.add(result, changes);
        }
        ++sequence;
    }
    tellEvents(changes);
}

void PingRun::setEventThresholds(const EventDetector::Thresholds& thresholds) {
    events_.setThresholds(thresholds);
}

void PingRun::addEventListener(EventListener listener) {
    eventListeners_.push_back(std::move(listener));
}

std::string PingRun::bandText(std::int64_t sendTime) const {
    const std::optional<PingResult> result = resultHistory_.sentAt(sendTime);
    if (!result || result->code >= 0) {
        return {};
    }
    return EventText::resultText(*result);
}

void PingRun::tellEvents(const std::vector<EventDetector::Change>& changes) {
    if (!tellingEvents_) {
        return;
    }
    for (const EventDetector::Change& change : changes) {
        const EventReport report{change.kind, change.event, host_, address_, runTimeZeroUtc_};
        for (const EventListener& listener : eventListeners_) {
            listener(report);
        }
    }
}

// The pinger learns its time 0 once its first request goes out; the run keeps it after the
// pinger is gone, for results still to be counted and for exports.
void PingRun::noteRunTimeZero() {
    if (!runTimeZeroUtc_ && pinger_) {
        runTimeZeroUtc_ = pinger_->runTimeZeroUtc();
    }
}
