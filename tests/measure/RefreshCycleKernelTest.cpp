#include "chart/core/ViewPortManager.h"
#include "engine/CPinger.h"
#include "measure/RefreshCycle.h"
#include "measure/ResultHandOff.h"
#include "measure/RunWindow.h"
#include "measure/SampleSeries.h"
#include "measure/Statistics.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The refresh cycle fed by a real pinger through the real hand-off, against the kernel's ICMP stack
// on loopback inside the process's own network namespace. The test plays the dialog's part: it
// starts the run, drives timer 1 and ends the run when the cycle says so.

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Enough ticks for resolution plus a handful of 10 ms requests on a busy machine.
constexpr int TickLimit = 60;

class KernelRunWindow : public RunWindow {
public:
    explicit KernelRunWindow(ResultHandOff& handOff) : handOff(handOff) {}
    ~KernelRunWindow() override { StopRun(); }

    void Start(const std::string& host, IcmpTransportOptions options) {
        setStatusText(" Resolving IP address ...");
        handOff.DiscardResults();
        pinger = std::make_unique<CPinger>(options);
        pinger->SetSettings(10, 2000, 32);
        pinger->Start(host, &KernelRunWindow::forward, &handOff);
    }
    bool runExists() const { return pinger != nullptr; }

    std::optional<Resolution> currentResolution() const override {
        if (!pinger) {
            return std::nullopt;
        }
        return Resolution{pinger->resolvedAddress(), pinger->socketAccess(), pinger->socketError()};
    }
    void setStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void setStatisticsLabelText(StatisticsLabel, const std::string&) override {}
    void StopRun() override {
        if (pinger) {
            pinger->Stop();
            pinger.reset();
        }
    }
    void requestViewportUpdate(ChartRedraw) override {}

    std::vector<std::string> statusTexts;

private:
    static void forward(CPinger*, std::int32_t sendTime, std::int32_t code, std::int32_t rttMicroseconds,
                        void* context) {
        static_cast<ResultHandOff*>(context)->OnPingResult(sendTime, code, rttMicroseconds);
    }

    ResultHandOff& handOff;
    std::unique_ptr<CPinger> pinger;
};

class RefreshCycleKernelTest : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }

    // Ticks every 100 ms, like timer 1, until the run has ended or the limit is reached; then a
    // few more ticks take whatever the ended run still handed over.
    void tickUntilTheRunEnds() {
        for (int tick = 0; tick < TickLimit && window.runExists(); ++tick) {
            std::this_thread::sleep_for(100ms);
            cycle.OnTimer();
        }
        EXPECT_FALSE(window.runExists()) << "the run did not end within " << TickLimit << " ticks";
        for (int tick = 0; tick < 3; ++tick) {
            std::this_thread::sleep_for(100ms);
            cycle.OnTimer();
        }
    }

    ResultHandOff handOff;
    SampleSeries series;
    Statistics statistics;
    ViewPortManager viewport;
    KernelRunWindow window{handOff};
    RefreshCycle cycle{handOff, series, statistics, viewport, window};
};

TEST_F(RefreshCycleKernelTest, RequestLimitEndsALoopbackRunAfterFiveReplies) {
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
    cycle.setRequestLimit(5);
    window.Start("127.0.0.1", {});
    tickUntilTheRunEnds();

    EXPECT_THAT(window.statusTexts,
                ElementsAre(" Resolving IP address ...", " Pinging 127.0.0.1", " Stopping ...", " Stopped"));
    EXPECT_EQ(statistics.sentCount, 5);
    EXPECT_EQ(statistics.timeoutCount, 0);
    ASSERT_EQ(series.sampleCount, 5);
    for (int i = 0; i < series.sampleCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(series.sampleValues[i], 0.0);
        EXPECT_LT(series.sampleValues[i], 2000.0);
        if (i > 0) {
            EXPECT_GT(series.sampleTimes[i], series.sampleTimes[i - 1]);
        }
    }
    EXPECT_EQ(viewport.fullRangeMinimum(), 0.0);
    EXPECT_EQ(viewport.fullRangeMaximum(), 60.0);
}

TEST_F(RefreshCycleKernelTest, NameThatDoesNotResolveEndsTheRunWithNothingCounted) {
    window.Start("no-such-host.invalid", {});
    tickUntilTheRunEnds();

    EXPECT_THAT(window.statusTexts, ElementsAre(" Resolving IP address ...", " Cannot resolve IP address"));
    EXPECT_EQ(statistics.sentCount, 0);
    EXPECT_EQ(series.sampleCount, 0);
}

// ping_group_range closed and the raw fallback not tried: the kernel refuses both, the engine fails
// every request at once, and none of those failures may reach the counters.
TEST_F(RefreshCycleKernelTest, RunWithoutIcmpPermissionEndsWithNothingCounted) {
    LabNetwork::allowSocketPath(LabNetwork::SocketPath::Raw);
    IcmpTransportOptions datagramOnly;
    datagramOnly.socketKinds = IcmpTransportOptions::SocketKinds::DatagramOnly;
    window.Start("127.0.0.1", datagramOnly);
    tickUntilTheRunEnds();

    EXPECT_THAT(window.statusTexts, ElementsAre(" Resolving IP address ...", " No permission to send ICMP"));
    EXPECT_EQ(statistics.sentCount, 0);
    EXPECT_EQ(statistics.timeoutCount, 0);
    EXPECT_EQ(series.sampleCount, 0);
}

} // namespace
