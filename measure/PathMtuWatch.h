#pragma once

#include "engine/IpAddress.h"
#include "engine/PathMtuProbe.h"
#include "engine/ProbeOptions.h"
#include "measure/PathMtuSearch.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A path's MTU measured in the background, again and again: a thread of its own sends the
// probes of one PathMtuSearch after the other, the next period after the last began, through a
// PathMtuProbe of its own, and keeps each finished measurement until the window thread takes it.
// The run that pings the host meanwhile sees nothing of it.
class PathMtuWatch {
public:
    static constexpr std::chrono::milliseconds DefaultPeriod{30'000};
    // The time-out of each probe; the platform's floor (EchoRequest) makes it 1.2 s.
    static constexpr std::int32_t ProbeTimeout = 1000;

    struct Report {
        PathMtuSearch::Measurement measurement;
        // When the measurement ended.
        std::chrono::system_clock::time_point finishedAt;
        int probes = 0;
    };

    // Starts measuring at once.
    PathMtuWatch(const PathMtuProbeFactory& makeProbe, const ProbeOptions& options,
                 const IpAddress& destination, std::chrono::milliseconds period = DefaultPeriod);
    // Returns at once: a probe waiting for its answer is dropped.
    ~PathMtuWatch();
    PathMtuWatch(const PathMtuWatch&) = delete;
    PathMtuWatch& operator=(const PathMtuWatch&) = delete;

    // The measurements finished since the last call, oldest first.
    std::vector<Report> take();
    // The probes sent so far.
    std::int64_t probesSent() const;

private:
    void run(IpAddress destination, std::chrono::milliseconds period);

    std::unique_ptr<PathMtuProbe> probe_;
    mutable std::mutex lock_;
    std::condition_variable stopped_;
    bool stopRequested_ = false;
    std::vector<Report> reports_;
    std::int64_t probesSent_ = 0;
    std::thread worker_;
};
