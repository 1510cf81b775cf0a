// vardelo-cli's /metrics scraped by a real Prometheus server, both in this test process's private
// network namespace, and the run's planned losses read back through Prometheus's own query API.
#include "tests/cli/CliProcess.h"
#include "tests/lab/fixture/LabAddresses.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Ports of this namespace's own loopback: nothing else listens there.
constexpr const char* MetricsAddress = "127.0.0.1:9374";
constexpr const char* PrometheusAddress = "127.0.0.1:9390";
constexpr auto Limit = 60s;

struct Fetched {
    int status = -1;
    std::string body;
};

Fetched fetch(const std::string& url) {
    CliProcess curl({"/usr/bin/curl", "-s", "-g", "--max-time", "5", url});
    Fetched fetched;
    fetched.status = curl.finish(10s);
    fetched.body = curl.output();
    return fetched;
}

// An instant query's one value, or none while it has none.
std::optional<double> queryValue(const std::string& query) {
    std::string encoded;
    for (const unsigned char character : query) {
        if (std::isalnum(character) || character == '_' || character == '.') {
            encoded += static_cast<char>(character);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", character);
            encoded += hex;
        }
    }
    const Fetched answer =
        fetch(std::string("http://") + PrometheusAddress + "/api/v1/query?query=" + encoded);
    if (answer.status != 0) {
        return std::nullopt;
    }
    const nlohmann::json parsed = nlohmann::json::parse(answer.body, nullptr, false);
    if (parsed.is_discarded() || parsed["status"] != "success" || parsed["data"]["result"].empty()) {
        return std::nullopt;
    }
    return std::stod(parsed["data"]["result"][0]["value"][1].get<std::string>());
}

// Waits, bounded, until the query's value satisfies the predicate; the last value seen.
template <typename Predicate>
std::optional<double> waitForValue(const std::string& query, Predicate predicate,
                                   std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<double> value;
    while (std::chrono::steady_clock::now() < deadline) {
        value = queryValue(query);
        if (value && predicate(*value)) {
            return value;
        }
        std::this_thread::sleep_for(200ms);
    }
    return value;
}

class CliMetricsLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        if (access("/usr/bin/prometheus", X_OK) != 0) {
            GTEST_SKIP() << "prometheus is not installed (scripts/install-deps installs it)";
        }
        if (access("/usr/bin/curl", X_OK) != 0) {
            GTEST_SKIP() << "curl is not installed (scripts/install-deps installs it)";
        }
    }
};

TEST_F(CliMetricsLabTest, PrometheusFindsWhatTheRunDid) {
    // Five seconds of silence at 20 ms (an outage of four seconds once it counts as one), then
    // ten errors from a router.
    // Every reply comes 10 ms late, so each must be counted above the buckets up to 6.4 ms
    // however long the machine takes beyond that.
    ReplyPlan plan({ReplyKind::Echo, 10ms});
    for (std::uint32_t sequence = 101; sequence <= 350; ++sequence) {
        plan.at(sequence, {ReplyKind::Drop});
    }
    for (std::uint32_t sequence = 400; sequence < 410; ++sequence) {
        plan.at(sequence, {ReplyKind::Unreachable});
    }
    LabHost lab(plan);

    char folder[] = "/tmp/vardelo-prometheus-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path configuration = std::filesystem::path(folder) / "prometheus.yml";
    std::ofstream(configuration) << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                    "scrape_configs:\n  - job_name: vardelo\n    static_configs:\n"
                                    "      - targets: ['"
                                 << MetricsAddress << "']\n";
    CliProcess prometheus({"/usr/bin/prometheus", "--config.file=" + configuration.string(),
                           "--storage.tsdb.path=" + (std::filesystem::path(folder) / "data").string(),
                           std::string("--web.listen-address=") + PrometheusAddress, "--log.level=warn"});
    ASSERT_TRUE(prometheus.started());
    CliProcess run({VARDELO_TEST_CLI_PATH, "-i", "20", "--metrics", MetricsAddress, LabAddresses::Host});
    ASSERT_TRUE(run.started());

    const std::string host =
        std::string("{host=\"") + LabAddresses::Host + "\",address=\"" + LabAddresses::Host + "\"";
    const std::string labels = host + "}";
    // Every planned loss is counted once 450 results are: they are told in send order.
    const auto requests = waitForValue(
        "vardelo_requests_total" + labels, [](double value) { return value >= 450; }, Limit);
    ASSERT_TRUE(requests && *requests >= 450)
        << "Prometheus scraping 450 results; last: " << (requests ? std::to_string(*requests) : "none")
        << "\nprometheus says: " << prometheus.errors();
    EXPECT_EQ(queryValue("up{job=\"vardelo\"}"), 1.0);
    // From one scrape, so that the counts agree with each other.
    EXPECT_EQ(queryValue("vardelo_requests_total" + labels + " - vardelo_replies_total" + labels), 260.0);
    EXPECT_EQ(queryValue("vardelo_failures_total" + host + ",cause=\"timeout\"}"), 250.0);
    EXPECT_EQ(queryValue("vardelo_failures_total" + host + ",cause=\"host_unreachable\"}"), 10.0);
    EXPECT_EQ(queryValue("vardelo_failures_total" + host + ",cause=\"ttl_exceeded\"}"), 0.0);
    EXPECT_EQ(queryValue("vardelo_events_total" + host + ",kind=\"outage\"}"), 1.0);
    EXPECT_EQ(queryValue("vardelo_outage" + labels), 0.0);
    EXPECT_EQ(queryValue("max_over_time(vardelo_outage" + labels + "[5m])"), 1.0);
    EXPECT_EQ(queryValue("vardelo_rtt_seconds_count" + labels + " - vardelo_replies_total" + labels), 0.0);
    // No reply is faster than the lab host's 10 ms, and every one is in the last bucket.
    EXPECT_EQ(queryValue("vardelo_rtt_seconds_bucket" + host + ",le=\"0.0064\"}"), 0.0);
    EXPECT_EQ(queryValue("vardelo_rtt_seconds_bucket" + host +
                         ",le=\"+Inf\"} - ignoring(le) vardelo_replies_total" + labels),
              0.0);
    // 50 requests a second, counted in ticks of 100 ms and scraped every second.
    const auto rate = queryValue("rate(vardelo_requests_total" + labels + "[10s])");
    ASSERT_TRUE(rate);
    EXPECT_GT(*rate, 30.0);
    EXPECT_LT(*rate, 70.0);

    run.signal(SIGINT);
    EXPECT_EQ(run.finish(Limit), 0) << run.errors();
    prometheus.signal(SIGTERM);
    EXPECT_NE(prometheus.finish(Limit), -1) << "prometheus ending on SIGTERM";
    std::filesystem::remove_all(folder);
}

TEST_F(CliMetricsLabTest, APortInUseIsToldAndEndsTheProgram) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port may still hold connections of an earlier test in TIME_WAIT.
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9374);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    CliProcess run({VARDELO_TEST_CLI_PATH, "-n", "3", "--metrics", MetricsAddress, "127.0.0.1"});
    EXPECT_EQ(run.finish(Limit), 2);
    EXPECT_NE(run.errors().find("cannot listen on 127.0.0.1:9374: Address already in use"), std::string::npos)
        << run.errors();
    EXPECT_EQ(run.output(), "");
    close(listener);
}

} // namespace
