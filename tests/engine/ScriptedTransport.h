#pragma once

#include "engine/EchoTransport.h"
#include "engine/RunClock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

// A clock that only moves when the scripted transport moves it. Run time 0 is its time 0.
class FakeClock final : public MonotonicClock {
public:
    std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(nanoseconds_.load()); }
    void Set(std::chrono::nanoseconds time) { nanoseconds_ = time.count(); }

private:
    std::atomic<std::int64_t> nanoseconds_ = 0;
};

// What happens to the k-th request sent (k counts from 1).
struct PlannedOutcome {
    enum class Kind { Reply, ErrorReply, NoReply, SendFails };
    Kind kind = Kind::Reply;
    // Milliseconds after the send at which the reply or error comes in.
    std::int64_t after = 0;
};

// A transport that plays the platform from a script on a fake clock: every wait jumps the clock
// straight to the next thing that happens, so a test covers seconds of a run without sleeping.
// Waits that listen for Wake and would pass the horizon park the worker until Stop wakes it.
class ScriptedTransport final : public EchoTransport {
public:
    using Milliseconds = std::int64_t;

    explicit ScriptedTransport(FakeClock& clock) : clock_(clock) {}

    // Set by the test before Start; read only by the worker while it runs.
    std::function<PlannedOutcome(int k)> plan = [](int) { return PlannedOutcome{}; };
    SocketAccess access = SocketAccess::Datagram;
    // Keeps the worker inside Open, that is before the resolution is reported, until Stop wakes it.
    bool holdOpenUntilWoken = false;
    Milliseconds horizon = 1000;
    // A wait whose deadline is the key gives control back at the value instead: the worker was
    // held up.
    std::map<Milliseconds, Milliseconds> lateWakeUps;
    // Run on the worker when the clock reaches the key, e.g. a settings change from the window.
    std::multimap<Milliseconds, std::function<void()>> actions;

    SocketAccess open(InFlightQueue& inFlight, const IpAddress& destination) override;
    int send(EchoRequest& request, const IpAddress& destination) override;
    WaitOutcome wait(std::optional<std::chrono::nanoseconds> deadline, WakeHandling wakeHandling) override;
    void wake() override;

    // Blocks the test until the worker has parked at the horizon (false after 10 s).
    bool WaitUntilParked();

    // Readable after Stop returned.
    struct Sent {
        Milliseconds time = 0;
        std::vector<std::byte> payload;
        IpAddress destination;
        ProbeOptions probeOptions;
    };
    IpAddress::Family openedFamily = IpAddress::Family::None;
    std::vector<Sent> sent;
    int finishedCount = 0;
    bool wokenByStop = false;
    Milliseconds now() const;

private:
    struct Scheduled {
        PlannedOutcome outcome;
        std::chrono::nanoseconds completesAt{};
    };
    // True when an action woke the worker; the clock then stands at that action.
    bool RunActionsUpTo(std::chrono::nanoseconds time, bool listening);
    bool takeWake();
    void FinishDueRequests();

    FakeClock& clock_;
    InFlightQueue* inFlight_ = nullptr;
    std::unordered_map<const EchoRequest*, Scheduled> scheduled_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool parked_ = false;
};

// What the pinger owns and drops at Stop; the script itself stays with the test to be read.
class ScriptedTransportHandle final : public EchoTransport {
public:
    explicit ScriptedTransportHandle(ScriptedTransport& script) : script_(script) {}
    SocketAccess open(InFlightQueue& inFlight, const IpAddress& destination) override {
        return script_.open(inFlight, destination);
    }
    int send(EchoRequest& request, const IpAddress& destination) override {
        return script_.send(request, destination);
    }
    WaitOutcome wait(std::optional<std::chrono::nanoseconds> deadline, WakeHandling wakeHandling) override {
        return script_.wait(deadline, wakeHandling);
    }
    void wake() override { script_.wake(); }

private:
    ScriptedTransport& script_;
};
