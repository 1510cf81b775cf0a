#include "measure/PingRun.h"

#include "engine/IcmpPacket.h"
#include "engine/NetworkInterface.h"
#include "measure/HostPort.h"
#include "measure/ProbeSwitches.h"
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
    window_.showPathMtu(std::nullopt, false);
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
    if (const std::optional<IpAddress> sourceAddress = addressLiteral(probeSource_)) {
        if (!isLocalAddress(*sourceAddress)) {
            window_.showStatus(RunStatus::noSourceAddress(probeSource_));
            return;
        }
        probeOptions.sourceAddress = *sourceAddress;
    } else if (!probeSource_.empty()) {
        const std::optional<std::uint32_t> index = networkInterfaceIndex(probeSource_);
        if (!index) {
            window_.showStatus(RunStatus::noInterface(probeSource_));
            return;
        }
        probeOptions.interfaceIndex = *index;
    }
    runProbeOptions_ = probeOptions;
    runProbeSwitches_ = probeSwitches(probeOptions_, probeSource_);
    // The user asked for this run on file: without the file there is no run.
    const bool tracesPath = pathTracing_ && hosts.size() == 1;
    if (recorder_.hasTarget() &&
        !recorder_.begin(tracesPath ? ResultCsv::Columns::HostAndHop : ResultCsv::Columns::Host,
                         runProbeSwitches_)) {
        window_.showStatus(RunStatus::cannotWrite(recorder_.target()));
        return;
    }
    if (tracesPath) {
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
    ProbeOptions options = runProbeOptions_;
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
    // Echoes, whatever the host is probed with, as far as the TTL takes them, by the way the
    // run's source or interface chose.
    ProbeOptions probe = runProbeOptions_;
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
    targets_.back()->startHop(targets_.front()->host(), ttl, std::move(pinger), interval, settings_.interval,
                              settings_.timeout, hopPayloadSize(settings_.payloadSize));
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

void PingRun::nameHops() {
    if (!path_ || !addressNames_ || counting_ != Counting::Live) {
        return;
    }
    // Asking never waits: a name still being looked up shows at a later tick.
    for (std::size_t index = 1; index < targets_.size(); ++index) {
        TargetRun& hop = *targets_[index];
        hop.setAddressName(addressNames_->name(hop.hopAddress()).text);
    }
}

void PingRun::stop() {
    window_.showStatus(RunStatus::of(RunStatus::Kind::Stopping));
    StopRun();
    window_.showStatus(RunStatus::of(RunStatus::Kind::Stopped));
}

// Off ends every watch at once, so that on again starts new ones at the next tick, which measure
// at once; the MTU known stays each target's, so that the same MTU measured again is no change.
void PingRun::setPathMtuWatching(bool on) {
    pathMtuWatching_ = on;
    if (!on) {
        for (const auto& target : targets_) {
            target->followPathMtu(nullptr);
        }
        window_.showPathMtu(std::nullopt, false);
    }
}

void PingRun::setPathMtuProbes(PathMtuProbeFactory makeProbe, std::chrono::milliseconds period) {
    pathMtuWatch_.makeProbe = std::move(makeProbe);
    pathMtuWatch_.period = period;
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
    pathMtuWatch_.options = runProbeOptions_;
    for (const auto& target : targets_) {
        target->tick();
        target->followPathMtu(pathMtuWatching_ && counting_ == Counting::Live ? &pathMtuWatch_ : nullptr);
    }
    fitHops();
    nameHops();
    describeWhereEventsBegin();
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
    std::vector<const Recording*> parts{&recording};
    for (const Recording& other : recording.otherTargets) {
        parts.push_back(&other);
    }
    std::string hosts;
    if (std::any_of(parts.begin(), parts.end(),
                    [](const Recording* part) { return part->hop.has_value(); })) {
        hosts = reviewPath(parts);
    } else {
        for (std::size_t index = 0; index < parts.size(); ++index) {
            targets_[index]->review(parts[index]->results, parts[index]->host, parts[index]->address);
            hosts += (index == 0 ? "" : ", ") + parts[index]->host;
        }
    }
    showSamples();
    window_.showStatus(RunStatus::reviewing(file));
    // The host field holds the hosts for the next Start.
    window_.reviewShown(file, hosts);
    window_.requestViewportUpdate(ChartRedraw::Needed);
}

namespace {
// A hop's recorded probe as its path counts it: who answered, and whether that was the host.
PingResult hopResult(const RecordedResult& recorded, const IpAddress& answerer,
                     const IpAddress& hostAddress) {
    PingResult result = recorded.toResult();
    if (recorded.code == ResultCode::TimedOut) {
        result.answer = AnswerKind::TimedOut;
    } else if (recorded.code == ResultCode::Failed) {
        result.answer = AnswerKind::Failed;
        result.reporterAddress = answerer;
    } else if (!answerer.isNone() && answerer == hostAddress) {
        result.answer = AnswerKind::Reply;
    } else {
        result.answer = AnswerKind::TimeExceeded;
        result.reporterAddress = answerer;
    }
    result.answerMicroseconds = result.code >= 0 ? result.rttMicroseconds : -1;
    return result;
}
} // namespace

std::string PingRun::reviewPath(const std::vector<const Recording*>& parts) {
    std::vector<const Recording*> hops;
    std::vector<const Recording*> hosts;
    for (const Recording* part : parts) {
        if (!part->hop) {
            hosts.push_back(part);
            continue;
        }
        const auto ttl = static_cast<std::size_t>(*part->hop);
        hops.resize(std::max(hops.size(), ttl));
        hops[ttl - 1] = part;
    }
    // A file cut before the host's first row still names it on its hops' rows.
    const Recording noHostRows = [&] {
        Recording none;
        for (const Recording* hop : hops) {
            if (hop) {
                none.host = hop->host;
            }
        }
        return none;
    }();
    const Recording& host = hosts.empty() ? noHostRows : *hosts.front();
    const IpAddress hostAddress = IpAddress::fromText(host.address);

    path_.emplace(hopInterval_);
    useTargets(1);
    // In slices: a day's rows widened at once would take far more than the file.
    constexpr std::size_t Slice = 4096;
    std::vector<PingResult> slice;
    for (std::size_t first = 0; first < host.results.size(); first += Slice) {
        slice.clear();
        const std::size_t end = std::min(first + Slice, host.results.size());
        std::transform(host.results.begin() + static_cast<std::ptrdiff_t>(first),
                       host.results.begin() + static_cast<std::ptrdiff_t>(end), std::back_inserter(slice),
                       [](const RecordedResult& result) { return result.toResult(); });
        path_->countHost(slice);
    }

    // Each hop's probes with who answered them, walked in the order they were sent across the
    // hops, as a live run's ticks counted them.
    struct HopRows {
        const Recording* recording = nullptr;
        std::size_t row = 0;
        std::size_t answerer = 0;
        bool done() const { return recording == nullptr || row >= recording->results.size(); }
        PingResult next(const IpAddress& hostAddress) {
            const auto& answerers = recording->answerers;
            while (answerer + 1 < answerers.size() && answerers[answerer + 1].first <= row) {
                ++answerer;
            }
            const IpAddress by = answerer < answerers.size() && answerers[answerer].first <= row
                                     ? answerers[answerer].address
                                     : IpAddress();
            return hopResult(recording->results[row++], by, hostAddress);
        }
    };
    std::vector<HopRows> walks(hops.size());
    std::vector<RunEvent> routeEvents;
    for (std::size_t index = 0; index < hops.size(); ++index) {
        walks[index].recording = hops[index];
    }
    for (;;) {
        std::optional<std::size_t> earliest;
        for (std::size_t index = 0; index < walks.size(); ++index) {
            const HopRows& walk = walks[index];
            if (!walk.done() &&
                (!earliest || walk.recording->results[walk.row].sendTime <
                                  walks[*earliest].recording->results[walks[*earliest].row].sendTime)) {
                earliest = index;
            }
        }
        if (!earliest) {
            break;
        }
        const PingResult result = walks[*earliest].next(hostAddress);
        for (const PathDiscovery::RouteChange& change :
             path_->countHop(static_cast<int>(*earliest) + 1, std::span(&result, 1))) {
            routeEvents.push_back(PathTrace::routeEvent(change));
        }
    }
    targets_.front()->review(host.results, host.host, host.address, routeEvents);
    describeWhereEventsBegan(hops, host);

    // The hops a round probed at the end, as the live run kept them: those beyond the host went
    // once it answered.
    const std::size_t kept =
        std::min(hops.size(), static_cast<std::size_t>(path_->discovery().roundTtlCount()));
    useTargets(1 + kept + (hosts.empty() ? 0 : hosts.size() - 1));
    for (std::size_t index = 0; index < kept; ++index) {
        // The router that answered last, as a live hop's row shows it.
        IpAddress lastAnswerer;
        HopRows walk{hops[index]};
        while (!walk.done()) {
            if (const PingResult result = walk.next(hostAddress); !result.reporterAddress.isNone()) {
                lastAnswerer = result.reporterAddress;
            }
        }
        const std::span<const RecordedResult> results =
            hops[index] ? std::span<const RecordedResult>(hops[index]->results)
                        : std::span<const RecordedResult>();
        targets_[index + 1]->reviewHop(static_cast<int>(index) + 1, results, host.host, hostAddress,
                                       lastAnswerer, path_->hopInterval(), settings_.interval);
    }

    // Hosts of no path of this run's are shown after its hops, as they were recorded.
    std::string names = host.host;
    for (std::size_t index = 1; index < hosts.size(); ++index) {
        targets_[kept + index]->review(hosts[index]->results, hosts[index]->host, hosts[index]->address);
        names += ", " + hosts[index]->host;
    }
    return names;
}

namespace {
// The requests of results sent from `from` to `to`, both included, and how many were lost.
PathLoss::Count countBetween(std::span<const RecordedResult> results, std::int64_t from, std::int64_t to) {
    const auto bySendTime = [](const RecordedResult& result, std::int64_t time) {
        return result.sendTime < time;
    };
    const auto first = std::lower_bound(results.begin(), results.end(), from, bySendTime);
    const auto end = std::lower_bound(first, results.end(), to + 1, bySendTime);
    PathLoss::Count count;
    count.sent = end - first;
    count.lost = std::count_if(first, end, [](const RecordedResult& result) { return result.code < 0; });
    return count;
}
} // namespace

// As a live run says at each event's end: an outage by the probes since it began, heavy loss by
// those of the minute before it ended.
void PingRun::describeWhereEventsBegan(const std::vector<const Recording*>& hops, const Recording& host) {
    EventDetector& events = targets_.front()->events();
    std::vector<RunEvent> spans;
    std::copy_if(events.events().begin(), events.events().end(), std::back_inserter(spans),
                 [](const RunEvent& event) {
                     return event.kind == RunEvent::Kind::Outage || event.kind == RunEvent::Kind::Lossy;
                 });
    const int hopCount = std::min(path_->discovery().hopCount(), static_cast<int>(hops.size()));
    for (const RunEvent& event : spans) {
        const std::int64_t end = event.endTime.value_or(event.lastTime);
        const std::int64_t from =
            event.kind == RunEvent::Kind::Outage ? event.startTime : end - PathTrace::RecentSpan;
        std::vector<PathLoss::Count> counts;
        for (int ttl = 1; ttl <= hopCount; ++ttl) {
            const Recording* hop = hops[static_cast<std::size_t>(ttl - 1)];
            counts.push_back(hop ? countBetween(hop->results, from, end) : PathLoss::Count{});
        }
        if (std::string where =
                path_->whereBetween(event.kind, counts, countBetween(host.results, from, end));
            !where.empty()) {
            events.describeWhere(event.kind, event.startTime, where);
        }
    }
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
    window_.showPathMtu(shown.pathMtu().mtu(), shown.pathMtu().blackHole());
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
    if (exists() && recorder_.hasTarget() &&
        !recorder_.begin(path_ ? ResultCsv::Columns::HostAndHop : ResultCsv::Columns::Host,
                         runProbeSwitches_)) {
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
    const std::optional<int> hop = target.hopTtl();
    if (path_ && counting_ == Counting::Live) {
        if (hop) {
            // A route change is the host's event: the path is the way to it.
            std::vector<EventDetector::Change> changes;
            for (const PathDiscovery::RouteChange& change : path_->countHop(*hop, results)) {
                targets_.front()->events().note(PathTrace::routeEvent(change), changes);
            }
            eventsChanged(*targets_.front(), changes);
        } else {
            path_->countHost(results);
        }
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
    const std::string address = target.address().isNone() ? std::string() : target.address().toString();
    ResultCsv::Host host{target.host(), address};
    std::int64_t sequence = firstSequence;
    for (const PingResult& result : results) {
        if (hop) {
            host.address = hopRowAddress(result, address);
        }
        recorder_.record(ResultRow::from(sequence, result, runTimeZeroUtc_), host, hop);
        ++sequence;
    }
}

std::string PingRun::hopRowAddress(const PingResult& result, const std::string& hostAddress) {
    if (!result.reporterAddress.isNone()) {
        return result.reporterAddress.toString();
    }
    // The probe reached the host, whose reply names nobody else.
    return result.answer == AnswerKind::Reply ? hostAddress : std::string();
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
        EventReport report{change.kind, change.event, target.host(), target.address(), runTimeZeroUtc_};
        // Where on the path the host's loss begins, as far as its hops tell by now.
        if (path_ && &target == targets_.front().get()) {
            if (std::string where = path_->whereEventBegins(change.event); !where.empty()) {
                target.events().describeWhere(change.event.kind, change.event.startTime, where);
                report.event.where = std::move(where);
            }
        }
        for (const EventListener& listener : eventListeners_) {
            listener(report);
        }
    }
}

void PingRun::describeWhereEventsBegin() {
    if (!path_ || counting_ != Counting::Live) {
        return;
    }
    EventDetector& events = targets_.front()->events();
    std::vector<std::pair<RunEvent::Kind, std::int64_t>> going;
    for (auto event = events.events().rbegin(); event != events.events().rend(); ++event) {
        if (event->ongoing()) {
            going.emplace_back(event->kind, event->startTime);
        }
    }
    for (const auto& [kind, startTime] : going) {
        RunEvent event;
        event.kind = kind;
        event.startTime = startTime;
        if (std::string where = path_->whereEventBegins(event); !where.empty()) {
            events.describeWhere(kind, startTime, where);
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
