#pragma once

#include "cli/CliArguments.h"
#include "measure/RunMetrics.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct MHD_Daemon;

// Serves the run's metrics at /metrics over HTTP through libmicrohttpd, on a thread of the
// library's own. The run publishes its counters after each tick; a scrape copies the newest under
// a short lock and formats them on the server's thread, so the run never waits for a scraper.
class MetricsServer {
public:
    // Listens on address:port; none, with the reason in error, when that cannot be done.
    static std::unique_ptr<MetricsServer> listen(const CliArguments::ListenAddress& address,
                                                 std::string& error);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    void publish(const RunMetrics& metrics);
    // Server thread: the newest counters published, in the text format.
    std::string scrape();
    // The port listened on (the one asked for, or the one the kernel chose for 0).
    unsigned short port() const { return port_; }

private:
    MetricsServer() = default;

    MHD_Daemon* daemon_ = nullptr;
    int socket_ = -1;
    unsigned short port_ = 0;
    std::mutex lock_;
    RunMetrics published_;
};
