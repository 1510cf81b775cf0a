/*
 * Runs the measuring of one host, or of one hop on its path, from start to end. The pinger's
 * worker passes each result to onPingResult and so into the hand-off. On the window thread the
 * refresh cycle counts what was handed off and calls back through the private overrides, which
 * fill the histories and events, then tell the session or the window it shows. Reviews of
 * recordings go through the same cycle without a pinger. The layout, the settings and the hop's
 * TTL are in place before Start, because results may arrive from then on.
 */
#include "measure/TargetRun.h"

#include "measure/EventText.h"
#include "measure/HostPort.h"
#include "measure/RecordingReader.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {
// A reply's round trip in ms, to the microsecond where the engine measured it; NaN for a request
// that was lost.
double historyValue(const PingResult& result) {
    if (result.code < 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // A negative rttMicroseconds means the engine measured none, and the whole milliseconds of
    // code stand in. Otherwise 12345 µs becomes 12.345; the divisor is a double so that the
    // fraction survives.
    return result.rttMicroseconds >= 0 ? result.rttMicroseconds / 1000.0 : static_cast<double>(result.code);
}
} // namespace

// The cycle keeps working on handOff_, series_ and statistics_, which are declared before it and
// so exist by now. The histories and events are declared after it, so it must not call back into
// this object while it is being constructed.
TargetRun::TargetRun(Session& session)
    : session_(session), refreshCycle_(handOff_, series_, statistics_, *this, *this) {}

TargetRun::~TargetRun() {
    // Members are destroyed in reverse order, so handOff_ goes before pinger_. Without this Stop a
    // worker could still deliver into a hand-off already destroyed. Unlike stop, this tells the
    // session nothing.
    if (pinger_) {
        pinger_->Stop();
    }
}

// Leaves pinger_, hopTtl_ and the capacities as they are: starting or reviewing sets the TTL and
// the layout anew.
void TargetRun::clear() {
    pathMtuWatch_.reset();
    pathMtu_ = {};
    newestSendTime_ = 0;
    refreshCycle_.ResetStatistics();
    handOff_.DiscardResults();
    resultHistory_.clear();
    bucketHistory_.clear();
    events_.clear();
    // pingerTimeZeroUtc prefers this kept value to the pinger's own, so one left from the last run
    // would date the next run's results wrongly.
    pingerTimeZeroUtc_.reset();
    host_.clear();
    port_ = 0;
    address_ = {};
    hopAddress_ = {};
    addressName_.clear();
    reviewedAddress_.clear();
    status_ = {};
}

void TargetRun::start(const std::string& host, std::unique_ptr<CPinger> pinger, std::int32_t interval,
                      std::int32_t timeout, std::int32_t payloadSize) {
    host_ = host;
    const HostPort target = HostPort::parse(host);
    port_ = target.port;
    // Must come before Start: the worker reads it in onPingResult, and a TTL left from a hop would
    // turn a router's time exceeded into a reply.
    hopTtl_.reset();
    if (bucketHistory_.shape() != BucketHistory::Shape{}) {
        bucketHistory_.reshape({});
    }
    layOut(SampleSeries::Capacity);
    status_ = RunStatus::of(RunStatus::Kind::Resolving);
    pinger_ = std::move(pinger);
    // probeInterval depends on port_, which is therefore set above. With a port an interval of 20
    // ms becomes 100; without one it stays 20.
    pinger_->SetSettings(probeInterval(interval), timeout, payloadSize);
    pinger_->Start(target.host, [this](const PingResult& result) { onPingResult(result); });
}

// A hop probed every 1000 ms beside a host probed every 100 ms gets a tenth of the host's
// capacity, or 5000 if that is more. Intervals below 1 count as 1, which rules out a division by
// zero, and the product is taken in 64 bits because a long interval could overflow 32.
int TargetRun::hopCapacity(std::int32_t hopInterval, std::int32_t hostInterval) {
    const std::int64_t span = std::int64_t{SampleSeries::Capacity} * std::max(hostInterval, 1);
    return static_cast<int>(std::clamp<std::int64_t>(span / std::max(hopInterval, 1), MinimumHopCapacity,
                                                     SampleSeries::Capacity));
}

void TargetRun::layOut(int capacity) {
    // The series, the ring and the hand-off are resized only together, here, so the series'
    // capacity speaks for all three.
    if (series_.capacity() == capacity) {
        return;
    }
    series_.setCapacity(capacity);
    resultHistory_.setCapacity(capacity);
    // The same share of a host's: as many seconds of a stalled window thread at the hop's rate.
    handOff_.setCapacity(static_cast<int>(std::max<std::int64_t>(
        std::int64_t{ResultHandOff::Capacity} * capacity / SampleSeries::Capacity, 1)));
}

void TargetRun::startHop(const std::string& host, int ttl, std::unique_ptr<CPinger> pinger,
                         std::int32_t interval, std::int32_t hostInterval, std::int32_t timeout,
                         std::int32_t payloadSize) {
    host_ = host;
    // A port in the host's text is dropped for a hop, so the floor for connect probes never
    // applies to its interval, here or in setSettings.
    port_ = 0;
    hopTtl_ = ttl;
    hopAddress_ = {};
    // Probed once a second or so: the history's levels finer than that would hold only gaps.
    bucketHistory_.reshape(BucketHistory::sparseShape(interval));
    layOut(hopCapacity(interval, hostInterval));
    status_ = RunStatus::of(RunStatus::Kind::Resolving);
    pinger_ = std::move(pinger);
    pinger_->SetSettings(interval, timeout, payloadSize);
    pinger_->Start(HostPort::parse(host).host, [this](const PingResult& result) { onPingResult(result); });
}

// The difference of the two counts is the number of replies: with 10 sent, 9 timed out and no
// router named, the one reply came from the host.
IpAddress TargetRun::hopAddress() const {
    if (!hopAddress_.isNone()) {
        return hopAddress_;
    }
    // Answered, by no router: by the host.
    return statistics_.sentCount > statistics_.timeoutCount ? address_ : IpAddress{};
}

std::string TargetRun::addressText() const {
    if (hopTtl_) {
        if (const IpAddress answered = hopAddress(); !answered.isNone()) {
            return answered.toString();
        }
        return statistics_.sentCount == 0 ? std::string() : std::string("no answer");
    }
    return address_.isNone() ? reviewedAddress_ : address_.toString();
}

// Called on the worker thread, so it touches no member. The new code is 0 or more, which makes the
// counters take the result as a reply; reporterAddress is copied along, and resultsCounted reads
// the hop's router from it. Without a measured answer time the result stays a failure.
PingResult TargetRun::asHopAnswer(const PingResult& result) {
    if (result.answer != AnswerKind::TimeExceeded || result.answerMicroseconds < 0) {
        return result;
    }
    PingResult answer = result;
    answer.code =
        static_cast<std::int32_t>(roundToMilliseconds(std::chrono::microseconds(result.answerMicroseconds)));
    answer.rttMicroseconds = result.answerMicroseconds;
    answer.cause = FailureCause::None;
    return answer;
}

// It returns at once: the pinger drops the requests in flight and abandons a resolution still
// running, and reports nothing more.
void TargetRun::stop() {
    if (!pinger_) {
        return;
    }
    pinger_->Stop();
    pathMtuWatch_.reset();
    // Has to be read while the pinger still exists; afterwards the kept value is the only source
    // for the wall-clock times of the rows.
    pingerTimeZeroUtc_ = pingerTimeZeroUtc();
    // Gone before the session is called, so running() is already false when it hears of the ended
    // events and then of targetEnded.
    pinger_.reset();
    std::vector<EventDetector::Change> changes;
    events_.finish(changes);
    session_.eventsChanged(*this, changes);
    session_.targetEnded(*this);
}

void TargetRun::StopRun() {
    stop();
}

// A server logs every connect: a connect probe goes out at most ten times a second.
std::int32_t TargetRun::probeInterval(std::int32_t interval) const {
    return port_ != 0 ? std::max(interval, ConnectIntervalFloor) : interval;
}

void TargetRun::setSettings(std::int32_t interval, std::int32_t timeout, std::int32_t payloadSize) {
    if (pinger_) {
        pinger_->SetSettings(probeInterval(interval), timeout, payloadSize);
    }
}

void TargetRun::review(std::span<const RecordedResult> results, const std::string& host,
                       const std::string& address, std::span<const RunEvent> found) {
    host_ = host;
    hopTtl_.reset();
    layOut(SampleSeries::Capacity);
    reviewedAddress_ = address;
    // The recorded results are counted first, then the events found beyond them are noted, and
    // finish comes last so that it ends whatever is still going from either source.
    refreshCycle_.countRecorded(results);
    std::vector<EventDetector::Change> ended;
    for (const RunEvent& event : found) {
        events_.note(event, ended);
    }
    events_.finish(ended);
    session_.eventsChanged(*this, ended);
}

void TargetRun::reviewHop(int ttl, std::span<const RecordedResult> results, const std::string& host,
                          const IpAddress& hostAddress, const IpAddress& lastAnswerer, std::int32_t interval,
                          std::int32_t hostInterval) {
    host_ = host;
    hopTtl_ = ttl;
    layOut(hopCapacity(interval, hostInterval));
    // Lets hopAddress fall back to the host when lastAnswerer is none but the hop has replies.
    address_ = hostAddress;
    refreshCycle_.countRecorded(results);
    // A recorded result names no router: the hop's is the one its recording names last.
    hopAddress_ = lastAnswerer;
    std::vector<EventDetector::Change> ended;
    events_.finish(ended);
    session_.eventsChanged(*this, ended);
}

std::optional<std::chrono::system_clock::time_point> TargetRun::pingerTimeZeroUtc() const {
    if (pingerTimeZeroUtc_ || !pinger_) {
        return pingerTimeZeroUtc_;
    }
    return pinger_->runTimeZeroUtc();
}

std::vector<ResultRow>
TargetRun::newestRows(int count, std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc) const {
    return resultHistory_.newestRows(count, runTimeZeroUtc);
}

std::string TargetRun::bandText(std::int64_t sendTime) const {
    const std::optional<PingResult> result = resultHistory_.sentAt(sendTime);
    if (!result || result->code >= 0) {
        return {};
    }
    return EventText::resultText(*result);
}

void TargetRun::followPathMtu(const PathMtuWatching* watching) {
    if (watching == nullptr || !pinger_ || hopTtl_ || port_ != 0) {
        pathMtuWatch_.reset();
        return;
    }
    // address_ is filled in by resultsCounted, so the watch begins at the earliest on the call
    // after the first results were counted. A new watch has nothing to take yet.
    if (!pathMtuWatch_) {
        if (!address_.isNone()) {
            pathMtuWatch_ = std::make_unique<PathMtuWatch>(watching->makeProbe, watching->options, address_,
                                                           watching->period);
        }
        return;
    }
    const std::vector<PathMtuWatch::Report> reports = pathMtuWatch_->take();
    if (reports.empty()) {
        return;
    }
    // Remembered so that the window is also told when the new measurements take a known MTU away.
    const bool shownBefore = pathMtu_.mtu().has_value();
    std::vector<EventDetector::Change> changes;
    for (const PathMtuWatch::Report& report : reports) {
        // On the run's time axis: the measurement's end, never before the newest result counted.
        std::int64_t at = newestSendTime_;
        if (const auto zero = pingerTimeZeroUtc()) {
            // With the newest result sent at 5000 ms, a measurement finished at 5200 is placed at
            // 5200; with the newest at 5300 it moves up to 5300, so the event never lies before
            // results already counted.
            at = std::max<std::int64_t>(
                at, std::chrono::duration_cast<std::chrono::milliseconds>(report.finishedAt - *zero).count());
        }
        for (const PathMtuTracker::Change& change : pathMtu_.add(report.measurement)) {
            events_.notePathMtu(change, at, changes);
        }
    }
    session_.eventsChanged(*this, changes);
    if (RunWindow* window = session_.shownWindow(*this); window && (pathMtu_.mtu() || shownBefore)) {
        window->showPathMtu(pathMtu_.mtu(), pathMtu_.blackHole());
    }
}

std::optional<HelperEnd> TargetRun::helperEnd() const {
    return pinger_ ? pinger_->helperEnd() : std::nullopt;
}

std::optional<RunControl::Resolution> TargetRun::currentResolution() const {
    if (!pinger_) {
        return std::nullopt;
    }
    return Resolution{pinger_->resolvedAddress(), pinger_->socketAccess(), pinger_->socketError(),
                      pinger_->refusedOption(), pinger_->probeOptions()};
}

void TargetRun::resultsCounted(std::int64_t firstSequence, std::span<const PingResult> results) {
    // Results come only after the resolution, and the pinger keeps its address until it is gone.
    if (pinger_ && address_.isNone()) {
        address_ = pinger_->resolvedAddress();
    }
    std::int64_t sequence = firstSequence;
    std::vector<EventDetector::Change> changes;
    for (const PingResult& result : results) {
        resultHistory_.append(sequence, result);
        // The maximum keeps the mark from moving back when a result with an earlier send time is
        // counted later.
        newestSendTime_ = std::max(newestSendTime_, result.sendTime);
        bucketHistory_.add(static_cast<double>(result.sendTime) / 1000.0, historyValue(result));
        if (hopTtl_) {
            // A hop's silence is often its router's limit on answers: the path tells whose loss
            // it is, a hop raises no events of its own.
            if (!result.reporterAddress.isNone()) {
                hopAddress_ = result.reporterAddress;
            }
        } else {
            events_.add(result, changes);
        }
        ++sequence;
    }
    // Told after the loop, so that the session finds the histories and events of this target
    // already up to date.
    session_.resultsCounted(*this, firstSequence, results);
    session_.eventsChanged(*this, changes);
}

void TargetRun::showStatus(const RunStatus& status) {
    // Kept even while another target is shown, so that status() can answer for this one at any
    // time; label texts and redraws are simply dropped then.
    status_ = status;
    if (RunWindow* window = session_.shownWindow(*this)) {
        window->showStatus(status);
    }
}

void TargetRun::setStatisticsLabelText(StatisticsLabel label, const std::string& text) {
    if (RunWindow* window = session_.shownWindow(*this)) {
        window->setStatisticsLabelText(label, text);
    }
}

void TargetRun::requestViewportUpdate(ChartRedraw redraw) {
    if (RunWindow* window = session_.shownWindow(*this)) {
        window->requestViewportUpdate(redraw);
    }
}

// The session shows the samples of all its targets on one axis, once they are all counted.
void TargetRun::samplesShown(double firstTime, double newestTime, bool /*firstOfRun*/) {
    session_.samplesShown(*this, firstTime, newestTime);
}
