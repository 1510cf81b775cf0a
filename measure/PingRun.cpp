#include "measure/PingRun.h"

#include "measure/StatisticsReport.h"

#include <utility>

PingRun::PingRun(RunWindow& window, ProbeSourceFactory makeProbeSource)
    : window_(window), makeProbeSource_(std::move(makeProbeSource)), target_(window, *this) {}

// The target's own destructor ends its pinger; nobody hears of it then.
PingRun::~PingRun() = default;

void PingRun::clear() {
    target_.clear();
    counting_ = Counting::Live;
    runTimeZeroUtc_.reset();
    reviewedFile_.clear();
    writeFailure_.reset();
}

void PingRun::start(const std::string& host) {
    if (exists()) {
        return;
    }
    clear();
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
    window_.runStarting(host);
    window_.showStatus(RunStatus::of(RunStatus::Kind::Resolving));
    target_.start(host, makeProbeSource_, settings_.interval, settings_.timeout, settings_.payloadSize);
}

void PingRun::stop() {
    window_.showStatus(RunStatus::of(RunStatus::Kind::Stopping));
    StopRun();
    window_.showStatus(RunStatus::of(RunStatus::Kind::Stopped));
}

void PingRun::StopRun() {
    if (target_.running()) {
        // Its end comes back as targetEnded.
        target_.stop();
        return;
    }
    recorder_.flush();
    window_.runEnded();
}

void PingRun::targetEnded(TargetRun& /*target*/) {
    noteRunTimeZero();
    if (!exists()) {
        recorder_.flush();
        window_.runEnded();
    }
}

void PingRun::OnTimer() {
    target_.tick();
    // The run goes on without its recording.
    if (std::optional<std::string> failed = recorder_.takeWriteFailure()) {
        writeFailure_ = *failed;
        // After the run's end the status line keeps " Stopped"; the failure shows beside it.
        if (exists()) {
            window_.showStatus(RunStatus::cannotWrite(std::move(*failed)));
        }
    }
}

void PingRun::review(const Recording& recording, const std::string& file) {
    if (exists()) {
        StopRun();
    }
    // The last run's file is finished: no row of the recording goes into it.
    recorder_.setTarget(recorder_.target());
    clear();
    counting_ = Counting::Review;
    runTimeZeroUtc_ = recording.runTimeZeroUtc;
    reviewedFile_ = file;
    target_.review(recording.results, recording.host);
    window_.showStatus(RunStatus::reviewing(file));
    window_.reviewShown(file, recording.host);
    window_.requestViewportUpdate(ChartRedraw::Needed);
}

void PingRun::SetSettings(std::int32_t interval, std::int32_t payloadSize) {
    settings_.interval = interval;
    settings_.payloadSize = payloadSize;
    target_.setSettings(settings_.interval, settings_.timeout, settings_.payloadSize);
}

void PingRun::setDisplay(RoundTripDisplay display) {
    target_.refreshCycle().setDisplay(display);
    for (const StatisticsLabelText& label : statistics().roundTripLabels(display)) {
        window_.setStatisticsLabelText(label.label, label.text);
    }
}

SeriesView PingRun::displayedSeries() const {
    return display() == RoundTripDisplay::Fractions ? series().fineView() : series().view();
}

std::string PingRun::statisticsReport() const {
    return ::statisticsReport(statistics().roundTrips);
}

bool PingRun::setRecordFile(const std::string& path) {
    recorder_.setTarget(path);
    if (exists() && recorder_.hasTarget() && !recorder_.begin()) {
        recorder_.setTarget({});
        window_.showStatus(RunStatus::cannotWrite(path));
        return false;
    }
    return true;
}

std::vector<ResultRow> PingRun::heldRows() {
    noteRunTimeZero();
    return target_.newestRows(series().sampleCount, runTimeZeroUtc_);
}

std::optional<std::chrono::system_clock::time_point> PingRun::runTimeZeroUtc() const {
    return runTimeZeroUtc_;
}

void PingRun::resultsCounted(TargetRun& target, std::int64_t firstSequence,
                             std::span<const PingResult> results) {
    noteRunTimeZero();
    if (!recorder_.recording()) {
        return;
    }
    // Results come only after the resolution, so the address is known by the first of them.
    if (recorder_.host().address.empty() && !target.address().isNone()) {
        recorder_.setHost({recorder_.host().name, target.address().toString()});
    }
    std::int64_t sequence = firstSequence;
    for (const PingResult& result : results) {
        recorder_.record(ResultRow::from(sequence, result, runTimeZeroUtc_));
        ++sequence;
    }
}

void PingRun::setEventThresholds(const EventDetector::Thresholds& thresholds) {
    target_.events().setThresholds(thresholds);
}

void PingRun::addEventListener(EventListener listener) {
    eventListeners_.push_back(std::move(listener));
}

void PingRun::eventsChanged(TargetRun& target, const std::vector<EventDetector::Change>& changes) {
    if (counting_ == Counting::Review) {
        return;
    }
    noteRunTimeZero();
    for (const EventDetector::Change& change : changes) {
        const EventReport report{change.kind, change.event, target.host(), target.address(), runTimeZeroUtc_};
        for (const EventListener& listener : eventListeners_) {
            listener(report);
        }
    }
}

// The pinger learns its time 0 once its first request goes out; the run keeps it after the
// pinger is gone, for results still to be counted and for exports.
void PingRun::noteRunTimeZero() {
    if (!runTimeZeroUtc_ && counting_ == Counting::Live) {
        runTimeZeroUtc_ = target_.pingerTimeZeroUtc();
    }
}
