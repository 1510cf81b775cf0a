#include "engine/CPinger.h"

#include "engine/EchoPayload.h"
#include "engine/EchoRequest.h"
#include "engine/EchoTransport.h"
#include "engine/IcmpEchoTransport.h"
#include "engine/IcmpPacket.h"
#include "engine/PacingSchedule.h"

#include <algorithm>
#include <system_error>
#include <utility>

CPinger::CPinger() : CPinger(IcmpTransportOptions{}) {}

CPinger::CPinger(IcmpTransportOptions options, ProbeOptions probeOptions)
    : probeOptions_(probeOptions), makeTransport_([options, probeOptions] {
          return std::make_unique<IcmpEchoTransport>(options, probeOptions);
      }),
      clock_(&steadyClock_) {}

CPinger::CPinger(TransportFactory makeTransport, const MonotonicClock& clock, ProbeOptions probeOptions)
    : probeOptions_(probeOptions), makeTransport_(std::move(makeTransport)), clock_(&clock) {}

CPinger::~CPinger() {
    Stop();
}

void CPinger::Start(const std::string& hostName, PingResultSink sink) {
    if (worker_.joinable()) {
        Stop();
    }
    {
        const std::lock_guard lock(resolvedAddressLock_);
        resolvedAddress_ = IpAddress{};
    }
    socketAccess_ = SocketAccess::Unknown;
    socketError_ = 0;
    refusedOption_ = RefusedOption::None;
    pacing_ = false;
    runTimeZeroUtcNanoseconds_ = NoRunTimeZero;
    if (hostName.empty()) {
        return;
    }
    stopRequested_ = false;
    sink_ = std::move(sink);
    hostName_ = hostName;
    transport_ = makeTransport_();
    // A family asked for is the only one; else a source address puts its own family first, so
    // that a name with both is pinged from it.
    const IpAddress::Family source = probeOptions_.sourceAddress.family();
    const FamilyChoice choice = probeOptions_.family == IpAddress::Family::V4   ? FamilyChoice::V4Only
                                : probeOptions_.family == IpAddress::Family::V6 ? FamilyChoice::V6Only
                                : source == IpAddress::Family::V6               ? FamilyChoice::V6First
                                                                                : FamilyChoice::V4First;
    resolution_ = NameLookups::process().find(hostName, choice);
    try {
        worker_ = std::thread(&CPinger::ThreadProc, this);
    } catch (const std::system_error&) {
        // No worker, no run: the owner sees no result, as the pinger has no way to report this.
        resolution_->abandon();
        resolution_.reset();
        transport_.reset();
    }
}

// The join is short: the worker leaves a wait as soon as it is woken, and nothing it does
// between waits blocks.
void CPinger::Stop() {
    stopRequested_ = true;
    if (resolution_) {
        resolution_->abandon();
    }
    if (transport_) {
        transport_->wake();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    transport_.reset();
    resolution_.reset();
}

// A change wakes the worker out of its wait, so that a shorter interval starts its grid now rather
// than after the longer one. Only once the worker paces: before that it reads the settings anyway,
// and a wake during the socket's opening would cancel the helper's start. The settings are stored
// before pacing_ is read and the worker sets pacing_ before it first reads them, so one of the two
// always sees the other.
void CPinger::SetSettings(std::int32_t interval, std::int32_t timeout, std::int32_t payloadSize) {
    {
        const std::lock_guard lock(settingsLock_);
        const Settings changed{interval, timeout, payloadSize};
        if (changed == settings_) {
            return;
        }
        settings_ = changed;
    }
    if (pacing_ && transport_) {
        transport_->wake();
    }
}

IpAddress CPinger::resolvedAddress() const {
    const std::lock_guard lock(resolvedAddressLock_);
    return resolvedAddress_;
}

CPinger::SocketAccess CPinger::socketAccess() const {
    return socketAccess_;
}

std::optional<HelperEnd> CPinger::helperEnd() const {
    const std::lock_guard lock(helperEndLock_);
    return helperEnd_;
}

int CPinger::socketError() const {
    return socketError_;
}

RefusedOption CPinger::refusedOption() const {
    return refusedOption_;
}

std::optional<std::chrono::system_clock::time_point> CPinger::runTimeZeroUtc() const {
    const std::int64_t nanoseconds = runTimeZeroUtcNanoseconds_;
    if (nanoseconds == NoRunTimeZero) {
        return std::nullopt;
    }
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(nanoseconds)));
}

CPinger::Settings CPinger::copySettings() {
    const std::lock_guard lock(settingsLock_);
    return settings_;
}

int CPinger::ThreadProc(CPinger* pinger) {
    pinger->Run();
    return 0;
}

void CPinger::Run() {
    const auto report = [this](const PingResult& result) {
        if (sink_ && !stopRequested_) {
            sink_(result);
        }
    };

    InFlightQueue inFlight;
    const std::optional<IpAddress> resolved = resolution_->wait();
    if (!resolved) {
        return; // abandoned by Stop
    }
    const IpAddress address = *resolved;
    // The socket opens before the resolution is reported, so that the owner, on seeing the
    // result, can also tell whether requests can go out at all.
    if (!address.isNone()) {
        socketAccess_ = transport_->open(inFlight, address);
        socketError_ = transport_->openError();
        refusedOption_ = transport_->refusedOption();
    }
    {
        const std::lock_guard lock(resolvedAddressLock_);
        resolvedAddress_ = address;
    }
    report(PingResult{0, ResultCode::ResolutionFinished, -1});
    if (address.isNone()) {
        return;
    }

    const auto timeZero = grid_ ? grid_->timeZero : clock_->now();
    runTimeZeroUtcNanoseconds_ =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            (grid_ ? grid_->timeZeroUtc : std::chrono::system_clock::now()).time_since_epoch())
            .count();
    const auto runTime = [&] { return roundToMilliseconds(clock_->now() - timeZero); };
    PacingSchedule schedule = grid_ ? PacingSchedule(grid_->slot, grid_->slots) : PacingSchedule();
    EchoPayload payload;
    std::uint32_t sequenceNumber = 0;

    pacing_ = true;
    // A wake is either Stop's, seen by the loop's condition, or a change of the settings, which the
    // next iteration reads; either way the wait simply ends early.
    while (!stopRequested_) {
        const Settings settings = copySettings();
        const std::int64_t now = runTime();
        const PacingSchedule::Step step = schedule.next(now, settings.interval);
        if (step.action == PacingSchedule::Action::SendThenWait) {
            ++sequenceNumber;
            // A size beyond what the protocol can carry fails at the send; capping the scratch there
            // keeps an absurd setting from allocating gigabytes first.
            const auto data = payload.prepare(
                sequenceNumber,
                std::min(settings.payloadSize, IcmpPacket::maximumEchoDataFor(address.family()) + 1));
            auto request = std::make_unique<EchoRequest>();
            request->probeOptions = probeOptions_;
            request->sendTime = runTime();
            request->Send(*transport_, address, data, settings.timeout);
            if (request->isFinished()) {
                // Off the wire at once; when that is because the helper went away, so would every
                // request after it, and the run ends here.
                if (std::optional<HelperEnd> end = transport_->helperEnd()) {
                    const std::lock_guard lock(helperEndLock_);
                    helperEnd_ = end;
                    break;
                }
            }
            // A request that did not go out is finished already and comes out as -2 in its turn.
            inFlight.push_back(std::move(request));
        }
        // An absolute deadline: the next send lands on its grid time within the wake-up latency,
        // however long this iteration took.
        const auto deadline = timeZero + std::chrono::milliseconds(now + step.wait);
        if (transport_->wait(deadline, WakeHandling::Listen) == WaitOutcome::FrontFinished) {
            const std::unique_ptr<EchoRequest> finished = std::move(inFlight.front());
            inFlight.pop_front();
            PingResult result{finished->sendTime, finished->Decode(), finished->roundTripMicroseconds(),
                              finished->failureCause(), finished->reporterAddress()};
            result.answer = finished->answerKind();
            result.answerMicroseconds = finished->answerMicroseconds();
            result.mtu = finished->mtu();
            report(result);
        }
    }
    // The requests still in flight go with the queue, unreported: the kernel keeps no reference
    // to them, and a late reply only reaches a socket that closes when the owner drops the
    // transport.
}
