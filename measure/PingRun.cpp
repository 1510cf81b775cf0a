#include "measure/PingRun.h"

#include "engine/IcmpPacket.h"
#include "engine/NetworkInterface.h"
#include "measure/HostPort.h"
#include "measure/StatisticsReport.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

std::vector<std::string> PingRun::hostList(const std::string& text) {
    if (text.find(',') == std::string::npos) {
        return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text};
    }
    std::vector<std::string> hosts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::size_t first = text.find_first_not_of(" \t", from);
        if (first < comma) {
            const std::size_t last = text.find_last_not_of(" \t", comma - 1);
            std::string host = text.substr(first, last - first + 1);
            // An IPv6 address as a URL writes it.
            if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
                host = host.substr(1, host.size() - 2);
            }
            hosts.push_back(std::move(host));
        }
        from = comma + 1;
    }
    return hosts;
}

std::string PingRun::hostsName(const std::vector<std::string>& hosts) {
    if (hosts.empty()) {
        return {};
    }
    return hosts.size() == 1 ? hosts.front() : hosts.front() + " + " + std::to_string(hosts.size() - 1);
}

PingRun::PingRun(RunWindow& window, ProbeSourceFactory makeProbeSource)
    : window_(window), makeProbeSource_(std::move(makeProbeSource)) {
    useTargets(1);
}

// Each target's own destructor ends its pinger; nobody hears of it then.
PingRun::~PingRun() = default;

bool PingRun::exists() const {
    return std::any_of(targets_.begin(), targets_.end(),
                       [](const auto& target) { return target->running(); });
}

void PingRun::useTargets(std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    if (targets_.size() > count) {
        targets_.resize(count);
    }
    while (targets_.size() < count) {
        TargetRun::Session& session = *this;
        auto target = std::make_unique<TargetRun>(session);
        target->refreshCycle().setRequestLimit(requestLimit_);
        target->refreshCycle().setDisplay(display_);
        target->events().setThresholds(thresholds_);
        targets_.push_back(std::move(target));
    }
    shown_ = std::min(shown_, targets_.size() - 1);
}

void PingRun::clear() {
    for (const auto& target : targets_) {
        target->clear();
    }
    counting_ = Counting::Live;
    grid_.reset();
    path_.reset();
    runTimeZeroUtc_.reset();
    firstSampleTime_.reset();
    newestSampleTime_ = 0;
    samplesShownBefore_ = false;
    samplesPending_ = false;
    reviewedFile_.clear();
    writeFailure_.reset();
}

void PingRun::start(const std::string& text) {
    if (exists()) {
        return;
    }
    clear();
    window_.requestViewportUpdate(ChartRedraw::Needed);
    const std::vector<std::string> hosts = hostList(text);
    if (hosts.empty()) {
        window_.showStatus(RunStatus::of(RunStatus::Kind::EnterHost));
        return;
    }
    if (const auto badPort =
            std::find_if(hosts.begin(), hosts.end(),
                         [](const std::string& host) { return HostPort::parse(host).badPort; });
        badPort != hosts.end()) {
        window_.showStatus(RunStatus::badPort(*badPort));
        return;
    }
    if (const auto unroutable =
            std::find_if(hosts.begin(), hosts.end(),
                         [](const std::string& host) { return needsInterface(HostPort::parse(host).host); });
        unroutable != hosts.end()) {
        window_.showStatus(RunStatus::needsInterface(*unroutable));
        return;
    }
    ProbeOptions probeOptions = probeOptions_;
    if (!sourceInterface_.empty()) {
        const std::optional<std::uint32_t> index = networkInterfaceIndex(sourceInterface_);
        if (!index) {
            window_.showStatus(RunStatus::noInterface(sourceInterface_));
            return;
        }
        probeOptions.interfaceIndex = *index;
    }
    // The user asked for this run on file: without the file there is no run.
    if (recorder_.hasTarget() && !recorder_.begin()) {
        window_.showStatus(RunStatus::cannotWrite(recorder_.target()));
        return;
    }
    if (pathTracing_ && hosts.size() == 1) {
        startPath(hosts.front());
        return;
    }
    useTargets(hosts.size());
    shown_ = 0;
    std::vector<std::unique_ptr<CPinger>> pingers;
    for (std::size_t index = 0; index < hosts.size(); ++index) {
        ProbeOptions options = probeOptions;
        options.port = HostPort::parse(hosts[index]).port;
        pingers.push_back(makeProbeSource_(options));
    }
    if (hosts.size() > 1) {
        // The run's time 0 is its Start: each target's first send waits for its slot after its
        // name is resolved.
        grid_ = RunGrid{pingers.front()->clock().now(), std::chrono::system_clock::now(), 0,
                        static_cast<int>(hosts.size())};
        runTimeZeroUtc_ = grid_->timeZeroUtc;
        for (std::size_t index = 0; index < hosts.size(); ++index) {
            RunGrid slot = *grid_;
            slot.slot = static_cast<int>(index);
            pingers[index]->joinGrid(slot);
        }
    }
    window_.runStarting(hostsName(hosts));
    window_.showStatus(RunStatus::of(RunStatus::Kind::Resolving));
    for (std::size_t index = 0; index < hosts.size(); ++index) {
        targets_[index]->start(hosts[index], std::move(pingers[index]), settings_.interval, settings_.timeout,
                               settings_.payloadSize);
    }
}

void PingRun::setHopInterval(std::int32_t milliseconds) {
    hopInterval_ = std::clamp(milliseconds, HopProbing::MinimumIntervalMilliseconds,
                              HopProbing::MaximumIntervalMilliseconds);
}

void PingRun::startPath(const std::string& host) {
    path_.emplace(hopInterval_);
    useTargets(1);
    shown_ = 0;
    ProbeOptions options = probeOptions_;
    options.port = HostPort::parse(host).port;
    std::unique_ptr<CPinger> pinger = makeProbeSource_(options);
    // The host keeps slot 0 of its own interval; the hops' rounds are on the same time 0.
    grid_ = RunGrid{pinger->clock().now(), std::chrono::system_clock::now(), 0, 1};
    runTimeZeroUtc_ = grid_->timeZeroUtc;
    pinger->joinGrid(*grid_);
    window_.runStarting(host);
    window_.showStatus(RunStatus::of(RunStatus::Kind::Resolving));
    targets_.front()->start(host, std::move(pinger), settings_.interval, settings_.timeout,
                            settings_.payloadSize);
    for (int ttl = 1; ttl <= path_->discovery().roundTtlCount(); ++ttl) {
        addHop();
    }
}

namespace {
// A hop's echo data holds the run sequence number and the two bytes that keep its checksum.
std::int32_t hopPayloadSize(std::int32_t payloadSize) {
    return std::max(payloadSize, static_cast<std::int32_t>(IcmpPacket::MinimumBalancedData));
}
} // namespace

void PingRun::addHop() {
    const int ttl = static_cast<int>(targets_.size());
    useTargets(targets_.size() + 1);
    // Echoes, whatever the host is probed with, as far as the TTL takes them.
    ProbeOptions probe = probeOptions_;
    probe.port = 0;
    probe.ttl = static_cast<std::uint8_t>(ttl);
    probe.checksum = ProbeOptions::Checksum::Constant;
    std::unique_ptr<CPinger> pinger = makeProbeSource_(probe);
    // Slots of a millisecond each over the hop interval: a round's probes leave a few ms apart,
    // just after the host's own send at slot 0.
    const std::int32_t interval = path_->hopInterval();
    RunGrid slot = *grid_;
    slot.slot = 2 + HopProbing::probeOffsetMilliseconds(ttl, PathDiscovery::MaximumHops, interval);
    slot.slots = interval;
    pinger->joinGrid(slot);
    targets_.back()->startHop(targets_.front()->host(), ttl, std::move(pinger), interval, settings_.timeout,
                              hopPayloadSize(settings_.payloadSize));
}

void PingRun::fitHops() {
    if (!path_ || counting_ != Counting::Live || !targets_.front()->running()) {
        return;
    }
    const std::size_t wanted = 1 + static_cast<std::size_t>(path_->discovery().roundTtlCount());
    if (targets_.size() > wanted) {
        // Hops beyond the host: their pingers end with them, told to nobody.
        targets_.resize(wanted);
        if (shown_ >= wanted) {
            showTarget(0);
        }
    }
    while (targets_.size() < wanted) {
        addHop();
    }
}

void PingRun::stop() {
    window_.showStatus(RunStatus::of(RunStatus::Kind::Stopping));
    StopRun();
    window_.showStatus(RunStatus::of(RunStatus::Kind::Stopped));
}

void PingRun::StopRun() {
    if (!exists()) {
        recorder_.flush();
        window_.runEnded();
        return;
    }
    // The last one's end comes back as targetEnded and ends the run.
    for (const auto& target : targets_) {
        target->stop();
    }
}

void PingRun::targetEnded(TargetRun& target) {
    noteRunTimeZero();
    // The hops are there for the host: its run's end, whatever ended it, ends theirs.
    if (path_ && &target == targets_.front().get()) {
        bool hopsRan = false;
        for (std::size_t index = 1; index < targets_.size(); ++index) {
            hopsRan = hopsRan || targets_[index]->running();
            targets_[index]->stop();
        }
        // The last hop's end has ended the run.
        if (hopsRan) {
            return;
        }
    }
    if (!exists()) {
        recorder_.flush();
        window_.runEnded();
    }
}

void PingRun::OnTimer() {
    for (const auto& target : targets_) {
        target->tick();
    }
    fitHops();
    showSamples();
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
    useTargets(1 + recording.otherTargets.size());
    shown_ = 0;
    counting_ = Counting::Review;
    runTimeZeroUtc_ = recording.runTimeZeroUtc;
    reviewedFile_ = file;
    targets_.front()->review(recording.results, recording.host, recording.address);
    std::string hosts = recording.host;
    for (std::size_t index = 0; index < recording.otherTargets.size(); ++index) {
        const Recording& other = recording.otherTargets[index];
        targets_[index + 1]->review(other.results, other.host, other.address);
        hosts += ", " + other.host;
    }
    showSamples();
    window_.showStatus(RunStatus::reviewing(file));
    // The host field holds the hosts for the next Start.
    window_.reviewShown(file, hosts);
    window_.requestViewportUpdate(ChartRedraw::Needed);
}

void PingRun::SetSettings(std::int32_t interval, std::int32_t payloadSize) {
    settings_.interval = interval;
    settings_.payloadSize = payloadSize;
    for (const auto& target : targets_) {
        if (target->hopTtl() && path_) {
            target->setSettings(path_->hopInterval(), settings_.timeout,
                                hopPayloadSize(settings_.payloadSize));
        } else {
            target->setSettings(settings_.interval, settings_.timeout, settings_.payloadSize);
        }
    }
}

void PingRun::setRequestLimit(std::int32_t limit) {
    requestLimit_ = limit;
    for (const auto& target : targets_) {
        target->refreshCycle().setRequestLimit(limit);
    }
}

void PingRun::setDisplay(RoundTripDisplay display) {
    display_ = display;
    for (const auto& target : targets_) {
        target->refreshCycle().setDisplay(display);
    }
    for (const StatisticsLabelText& label : statistics().roundTripLabels(display)) {
        window_.setStatisticsLabelText(label.label, label.text);
    }
}

void PingRun::showTarget(std::size_t index) {
    if (index >= targets_.size() || index == shown_) {
        return;
    }
    shown_ = index;
    const TargetRun& shown = target();
    if (!(shown.status().kind == RunStatus::Kind::Empty && counting_ == Counting::Review)) {
        window_.showStatus(shown.status());
    }
    const Statistics& figures = shown.statistics();
    if (figures.sentCount > 0) {
        for (const StatisticsLabelText& label :
             figures.labelRefresh(std::numeric_limits<std::int32_t>::max(),
                                  std::numeric_limits<std::int32_t>::min(), display_)) {
            window_.setStatisticsLabelText(label.label, label.text);
        }
    } else {
        for (StatisticsLabel label : {StatisticsLabel::Sent, StatisticsLabel::Timeout, StatisticsLabel::Min,
                                      StatisticsLabel::Max, StatisticsLabel::Average}) {
            window_.setStatisticsLabelText(label, {});
        }
    }
}

SeriesView PingRun::displayedSeries(std::size_t index) const {
    const SampleSeries& held = targets_[index]->series();
    return display_ == RoundTripDisplay::Fractions ? held.fineView() : held.view();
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
    return target().newestRows(series().sampleCount, runTimeZeroUtc_);
}

void PingRun::resultsCounted(TargetRun& target, std::int64_t firstSequence,
                             std::span<const PingResult> results) {
    noteRunTimeZero();
    if (path_ && counting_ == Counting::Live) {
        if (const std::optional<int> ttl = target.hopTtl()) {
            // A hop's rows have no column of their own in a recording or a listener's lines yet:
            // they stay out of both.
            path_->countHop(*ttl, results);
            return;
        }
        path_->countHost(results);
    }
    if (counting_ == Counting::Live) {
        for (const ResultListener& listener : resultListeners_) {
            listener(target, firstSequence, results);
        }
    }
    if (!recorder_.recording()) {
        return;
    }
    // Results come only after the resolution, so the address is known by the first of them.
    const ResultCsv::Host host{target.host(),
                               target.address().isNone() ? std::string() : target.address().toString()};
    std::int64_t sequence = firstSequence;
    for (const PingResult& result : results) {
        recorder_.record(ResultRow::from(sequence, result, runTimeZeroUtc_), host);
        ++sequence;
    }
}

void PingRun::setEventThresholds(const EventDetector::Thresholds& thresholds) {
    thresholds_ = thresholds;
    for (const auto& target : targets_) {
        target->events().setThresholds(thresholds);
    }
}

void PingRun::addEventListener(EventListener listener) {
    eventListeners_.push_back(std::move(listener));
}

void PingRun::addResultListener(ResultListener listener) {
    resultListeners_.push_back(std::move(listener));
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

RunWindow* PingRun::shownWindow(const TargetRun& target) {
    return &target == targets_[shown_].get() ? &window_ : nullptr;
}

void PingRun::samplesShown(TargetRun& /*target*/, double firstTime, double newestTime) {
    firstSampleTime_ = firstSampleTime_ ? std::min(*firstSampleTime_, firstTime) : firstTime;
    newestSampleTime_ =
        samplesPending_ || samplesShownBefore_ ? std::max(newestSampleTime_, newestTime) : newestTime;
    samplesPending_ = true;
}

void PingRun::showSamples() {
    if (!samplesPending_) {
        return;
    }
    samplesPending_ = false;
    window_.samplesShown(*firstSampleTime_, newestSampleTime_, !samplesShownBefore_);
    samplesShownBefore_ = true;
}

// The pinger of one host learns its time 0 once its first request goes out; the run keeps it
// after the pinger is gone, for results still to be counted and for exports. Several hosts share
// the run's, set at the Start.
void PingRun::noteRunTimeZero() {
    if (!runTimeZeroUtc_ && counting_ == Counting::Live) {
        runTimeZeroUtc_ = targets_.front()->pingerTimeZeroUtc();
    }
}

bool PingRun::needsInterface(std::string_view host) {
    // A name holds no colon; an address literal with one is IPv6. Its first group, in hex, tells
    // the prefix; "fe80::" and "FE80:0:..." alike, and "::" or "::1" are not link-local.
    if (host.find(':') == std::string_view::npos || host.find('%') != std::string_view::npos) {
        return false;
    }
    const std::string_view first = host.substr(0, host.find(':'));
    if (first.empty() || first.size() > 4) {
        return false;
    }
    unsigned group = 0;
    for (const char digit : first) {
        const int value = std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0'
                          : std::isxdigit(static_cast<unsigned char>(digit))
                              ? std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10
                              : -1;
        if (value < 0) {
            return false;
        }
        group = group * 16 + static_cast<unsigned>(value);
    }
    constexpr unsigned LinkLocalMask = 0xffc0;
    constexpr unsigned LinkLocalPrefix = 0xfe80;
    return (group & LinkLocalMask) == LinkLocalPrefix;
}
