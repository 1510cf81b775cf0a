#pragma once

#include "engine/PingResult.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The object behind one ping run. The owner constructs it, calls Start once, may change the
// settings while it runs, calls Stop and destroys it. A pinger serves one run only.
//
// CONTRACT ONLY: the engine's implementation may add private members and helpers, but the
// public surface below is what the window and the tests use.
class CPinger {
public:
    // Why requests could not go out at all, found once per run right after resolution.
    enum class SocketAccess { Unknown, Datagram, Raw, Denied };

    CPinger();
    ~CPinger(); // only after Stop
    CPinger(const CPinger&) = delete;
    CPinger& operator=(const CPinger&) = delete;

    // hostName is taken exactly as typed (not trimmed). An empty name starts nothing.
    void Start(const std::string& hostName, PingResultCallback callback, void* context);
    // Returns once the worker has drained the requests in flight; no callback follows.
    void Stop();
    void SetSettings(std::int32_t interval, std::int32_t timeout, std::int32_t payloadSize);

    // IPv4 address in network byte order, 0 when the name did not resolve. Written before the
    // resolution result is reported.
    std::uint32_t resolvedAddress() const;
    // Written before the resolution result is reported; Denied means every request will fail.
    SocketAccess socketAccess() const;
};
