#pragma once

#include "engine/CPinger.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

// One pinger run as a lab test drives it: the results it reported, each with the moment it came.
class PingSession {
public:
    using Clock = std::chrono::steady_clock;

    struct Reported {
        std::int32_t sendTime = 0;
        std::int32_t code = 0;
        std::int32_t rttMicroseconds = -1;
        Clock::time_point arrivedAt;
        AnswerKind answer = AnswerKind::None;
        std::int32_t answerMicroseconds = -1;
        IpAddress reporterAddress;
        // Of a failed request: why (reporterAddress said so).
        FailureCause cause = FailureCause::None;
        // Of a packet too big: the MTU its router named.
        std::uint32_t mtu = 0;
    };

    explicit PingSession(IcmpTransportOptions options = {}, ProbeOptions probeOptions = {})
        : pinger(options, probeOptions) {}
    // A pinger on another transport (a connect probe's), on the steady clock.
    PingSession(ProbeOptions probeOptions, CPinger::TransportFactory makeTransport)
        : pinger(std::move(makeTransport), steadyClock(), probeOptions) {}
    ~PingSession() { pinger.Stop(); }
    PingSession(const PingSession&) = delete;
    PingSession& operator=(const PingSession&) = delete;

    void start(const char* host, std::int32_t interval, std::int32_t timeout, std::int32_t payloadSize) {
        pinger.SetSettings(interval, timeout, payloadSize);
        startedAt = Clock::now();
        pinger.Start(host, [this](const PingResult& result) { collect(result); });
    }

    // Whether count request results (the resolution result not counted) came within limit.
    bool waitForResults(std::size_t count, std::chrono::milliseconds limit) {
        return waitUntil([count](const std::vector<Reported>& results) { return results.size() >= count; },
                         limit);
    }

    // Whether the results so far satisfied done within limit; done runs under the session's lock.
    template <class Predicate> bool waitUntil(Predicate done, std::chrono::milliseconds limit) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, limit, [&] { return done(std::as_const(reported)); });
    }

    bool waitForResolution(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, limit, [&] { return resolutions > 0; });
    }

    std::vector<Reported> results() const {
        std::lock_guard guard(lock);
        return reported;
    }

    int resolutionCount() const {
        std::lock_guard guard(lock);
        return resolutions;
    }

    CPinger pinger;
    Clock::time_point startedAt;

private:
    static const MonotonicClock& steadyClock() {
        static const SteadyMonotonicClock clock;
        return clock;
    }

    void collect(const PingResult& result) {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard guard(lock);
            if (result.code == ResultCode::ResolutionFinished) {
                ++resolutions;
            } else {
                // A lab run lasts seconds: its send times fit the narrower field the checks compare in.
                reported.push_back({static_cast<std::int32_t>(result.sendTime), result.code,
                                    result.rttMicroseconds, now, result.answer, result.answerMicroseconds,
                                    result.reporterAddress, result.cause, result.mtu});
            }
        }
        arrived.notify_all();
    }

    mutable std::mutex lock;
    std::condition_variable arrived;
    std::vector<Reported> reported;
    int resolutions = 0;
};
