#pragma once

#include "engine/IcmpTransportOptions.h"
#include "engine/IpAddress.h"
#include "engine/NameLookups.h"
#include "engine/PingResult.h"
#include "engine/ProbeOptions.h"
#include "engine/RunClock.h"
#include "engine/SocketAccess.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class EchoTransport;

// The object behind one ping run. The owner constructs it, calls Start once, may change the
// settings while it runs, calls Stop and destroys it. A pinger serves one run only.
//
// The worker resolves the name, reports the resolution (-3), then sends echo requests on the
// interval grid without waiting for replies, keeps them in a first-in-first-out queue, waits on
// the oldest one until the next send is due and reports each finished request in send order.
//
// Stop never waits on the network: requests in flight are dropped, and a resolution still
// running is abandoned on a thread of its own, so the owner's thread is back at once. The
// resolution goes through the process's NameLookups, so a run that asks for a name whose lookup an
// earlier run abandoned waits for that lookup, and abandoned lookups stay few.
class CPinger {
public:
    using SocketAccess = ::SocketAccess;
    using TransportFactory = std::function<std::unique_ptr<EchoTransport>()>;

    // The Linux ICMP layer with its default choices.
    CPinger();
    // The Linux ICMP layer with the given choices (tests and the test lab); every request goes out
    // with the probe options given.
    explicit CPinger(IcmpTransportOptions options, ProbeOptions probeOptions = {});
    // Another transport and clock (tests). The clock must outlive the pinger.
    CPinger(TransportFactory makeTransport, const MonotonicClock& clock, ProbeOptions probeOptions = {});
    ~CPinger(); // stops a run still going
    CPinger(const CPinger&) = delete;
    CPinger& operator=(const CPinger&) = delete;

    // Before Start: the run's sends go on the grid of a run this pinger shares with others, whose
    // time 0 is on this pinger's clock. Without it the run's time 0 is its first send.
    void joinGrid(const RunGrid& grid) { grid_ = grid; }
    // The clock the run's times are on.
    const MonotonicClock& clock() const { return *clock_; }
    // hostName is taken exactly as typed (not trimmed). An empty name starts nothing.
    void Start(const std::string& hostName, PingResultSink sink);
    // Returns at once, without waiting for a reply, a time-out or the resolver: the requests in
    // flight are dropped unreported and a resolution still running is abandoned. No callback
    // follows.
    void Stop();
    // Not at the same time as Start or Stop. A change applies at once: a new interval does not
    // wait for the send that the old one had due.
    void SetSettings(std::int32_t interval, std::int32_t timeout, std::int32_t payloadSize);

    // The address the run pings; none when the name did not resolve. Written before the
    // resolution result is reported.
    IpAddress resolvedAddress() const;
    // Written before the resolution result is reported; Denied means every request will fail.
    // Unknown when the name did not resolve (no socket is opened then).
    SocketAccess socketAccess() const;
    // Written with socketAccess: why the run cannot send (Denied, Failed), as an error number; 0
    // otherwise.
    int socketError() const;
    // Written with socketAccess: the probe option the kernel refused when the run was Failed for
    // it (socketError says why); None otherwise.
    RefusedOption refusedOption() const;
    // The options every request of the run goes out with.
    const ProbeOptions& probeOptions() const { return probeOptions_; }
    // The wall clock when the run clock read 0, so that a send time on the run clock can be told
    // as a time of day. Written before the first request's result is reported; nothing before.
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc() const;
    // How the helper the run sent through went away; the run sends nothing more then. Written
    // after the last result the worker reports; nothing while the way out stands.
    std::optional<HelperEnd> helperEnd() const;

private:
    static constexpr std::int64_t NoRunTimeZero = INT64_MIN;

    struct Settings {
        std::int32_t interval = 100;
        std::int32_t timeout = 2000;
        std::int32_t payloadSize = 32;
        bool operator==(const Settings&) const = default;
    };

    static int ThreadProc(CPinger* pinger);
    void Run();
    Settings copySettings();

    PingResultSink sink_;
    std::thread worker_;
    std::atomic<bool> stopRequested_ = false;
    // Set by the worker when it starts sending; SetSettings wakes it only from then on.
    std::atomic<bool> pacing_ = false;
    std::string hostName_;
    std::mutex settingsLock_;
    Settings settings_;
    mutable std::mutex resolvedAddressLock_;
    IpAddress resolvedAddress_;
    std::atomic<SocketAccess> socketAccess_ = SocketAccess::Unknown;
    std::atomic<int> socketError_ = 0;
    std::atomic<RefusedOption> refusedOption_ = RefusedOption::None;
    std::atomic<std::int64_t> runTimeZeroUtcNanoseconds_ = NoRunTimeZero;
    mutable std::mutex helperEndLock_;
    std::optional<HelperEnd> helperEnd_;

    ProbeOptions probeOptions_;
    std::optional<RunGrid> grid_;
    TransportFactory makeTransport_;
    const MonotonicClock* clock_ = nullptr;
    SteadyMonotonicClock steadyClock_;
    // Made by Start on the owner's thread, so that Stop can wake the worker at any moment.
    std::unique_ptr<EchoTransport> transport_;
    // Asked for by Start too, so that Stop can abandon it while the worker waits for it.
    std::unique_ptr<NameLookups::Waiter> resolution_;
};
