#include "DialogTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// The window's run served at /metrics with --metrics, fetched over loopback as a scraper would.
namespace {

constexpr int RunTimeoutMs = 15000;

// A loopback port bound (not listening) with SO_REUSEADDR while the test lasts: no other program
// is given it, and the window, binding with SO_REUSEADDR too, may listen on it.
class ReservedPort {
public:
    ReservedPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~ReservedPort() { close(fd_); }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    int fd() const { return fd_; }
    unsigned short port() const { return port_; }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
};

// The body of GET /metrics on 127.0.0.1:port; empty when nothing answered.
std::string fetchMetrics(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                response.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    close(fd);
    const auto bodyStart = response.find("\r\n\r\n");
    return response.rfind("HTTP/1.", 0) == 0 && response.find(" 200 ") != std::string::npos &&
                   bodyStart != std::string::npos
               ? response.substr(bodyStart + 4)
               : std::string();
}

// The value of the family's sample for host 127.0.0.1; -1 when there is none.
double sampleOf(const std::string& body, const std::string& family) {
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(family + "{", 0) == 0 && line.find("host=\"127.0.0.1\"") != std::string::npos &&
            line.find("address=\"127.0.0.1\"") != std::string::npos &&
            line.find("cause=") == std::string::npos) {
            return std::stod(line.substr(line.rfind(' ') + 1));
        }
    }
    return -1;
}

class WindowMetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!canSendIcmp()) {
            GTEST_SKIP() << "needs root or this group inside net.ipv4.ping_group_range";
        }
    }
};

// The counts a scrape finds are the run's: every request, every reply, none failed.
TEST_F(WindowMetricsTest, ServesTheRunsCountsAtMetrics) {
    const ReservedPort port;
    ASSERT_NE(port.port(), 0);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(port.port());
    CVardeloDlg dialog({"--metrics", where, "-i", "10", "-n", "5", "127.0.0.1"});
    showAndActivate(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "statusLabel") == " Stopped"; }, RunTimeoutMs))
        << labelText(dialog, "statusLabel").toStdString();
    std::string body;
    // Published at the tick after the results were counted.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            body = fetchMetrics(port.port());
            return sampleOf(body, "vardelo_requests_total") == 5;
        },
        StateLimitMs))
        << body;
    EXPECT_EQ(sampleOf(body, "vardelo_replies_total"), 5) << body;
    EXPECT_EQ(sampleOf(body, "vardelo_rtt_seconds_count"), 5) << body;
    EXPECT_EQ(sampleOf(body, "vardelo_outage"), 0) << body;
    // Every cause is written, each at 0.
    std::istringstream lines(body);
    int causes = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("vardelo_failures_total{", 0) == 0) {
            ++causes;
            EXPECT_EQ(line.substr(line.rfind(' ')), " 0") << line;
        }
    }
    EXPECT_GT(causes, 0) << body;
}

// A port in use is told in the status line, and the window runs as it would without --metrics.
TEST_F(WindowMetricsTest, APortInUseIsToldAndTheWindowStillRuns) {
    const ReservedPort port;
    ASSERT_NE(port.port(), 0);
    ASSERT_EQ(listen(port.fd(), 1), 0);
    CVardeloDlg dialog({"--metrics", QStringLiteral("%1").arg(port.port()), "-i", "10", "-n", "3"});
    showAndActivate(dialog);
    EXPECT_EQ(labelText(dialog, "statusLabel"),
              QStringLiteral(" No metrics: cannot listen on 127.0.0.1:%1: Address already in use")
                  .arg(port.port()));
    controlOf<QLineEdit>(dialog, "hostEdit")->setText("127.0.0.1");
    QTest::mouseClick(controlOf<QPushButton>(dialog, "startButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "statusLabel") == " Stopped"; }, RunTimeoutMs))
        << labelText(dialog, "statusLabel").toStdString();
    EXPECT_EQ(labelText(dialog, "sentLabel").trimmed(), "3");
}

} // namespace
