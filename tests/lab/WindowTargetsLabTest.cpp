#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/ui/DialogTestSupport.h"
#include "tests/ui/RecordedCsv.h"

#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// The whole program in-process with three hosts in one run, IPv4 and IPv6 mixed, on both socket
// paths: one that loses every tenth request, one that falls silent for 3 s, one that answers all.
// Each target counts, records and finds events from its own answers alone, and the lab host sees
// the three targets' requests of an interval spread evenly over it, not sent at once.

namespace {

using namespace std::chrono_literals;
using LabNetwork::SocketPath;

constexpr int RunLimitMs = 30000;
constexpr int Interval = 30;
constexpr int Requests = 200;
// The silent host's requests: 3 s at 30 ms.
constexpr std::uint32_t SilentFirst = 21;
constexpr std::uint32_t SilentLast = 120;

struct TargetsCase {
    const char* name;
    SocketPath path;
};

void PrintTo(const TargetsCase& row, std::ostream* out) {
    *out << row.name;
}

struct Target {
    const char* address;
    std::chrono::milliseconds delay;
    // Whether the host leaves this request unanswered.
    bool (*dropped)(std::uint32_t sequence);
};

const Target Targets[] = {
    {LabAddresses::Host, 4ms, [](std::uint32_t sequence) { return sequence % 10 == 0; }},
    {LabAddresses::Host6, 2ms,
     [](std::uint32_t sequence) { return sequence >= SilentFirst && sequence <= SilentLast; }},
    {LabAddresses::OtherHost, 1ms, [](std::uint32_t) { return false; }},
};

class WindowTargetsLabTest : public ::testing::TestWithParam<TargetsCase> {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(GetParam().path);
        lab = std::make_unique<LabHost>();
        for (const Target& target : Targets) {
            ReplyPlan plan(PlannedReply{ReplyKind::Echo, target.delay});
            for (std::uint32_t sequence = 1; sequence <= Requests; ++sequence) {
                if (target.dropped(sequence)) {
                    plan.at(sequence, {ReplyKind::Drop});
                }
            }
            lab->responder().setPlanFor(target.address, plan);
        }
    }
    void TearDown() override { std::filesystem::remove(recording); }

    std::unique_ptr<LabHost> lab;
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() / ("vardelo-targets-" + std::to_string(getpid()) + ".csv");
};

TEST_P(WindowTargetsLabTest, EachTargetCountsRecordsAndFindsItsOwnEvents) {
    const std::string hosts =
        std::string(LabAddresses::Host) + ", " + LabAddresses::Host6 + ", " + LabAddresses::OtherHost;
    CVardeloDlg dialog({"-i", QString::number(Interval), "-n", QString::number(Requests), "-o",
                        QString::fromStdString(recording.string()), QString::fromStdString(hosts)});
    // What the notifications and the program run on events are told.
    std::vector<EventReport> told;
    dialog.pingRun().addEventListener([&told](const EventReport& report) { told.push_back(report); });
    showAndActivate(dialog);
    ASSERT_TRUE(dialog.runExists());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.runExists(); }, RunLimitMs)) << "the run's end";
    const PingRun& run = dialog.pingRun();
    ASSERT_EQ(run.targetCount(), 3u);

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return RecordedCsv::read(recording).rows.size() == 3 * Requests; }, RunLimitMs))
        << "the recording's rows; " << RecordedCsv::read(recording).rows.size() << " written";
    const RecordedCsv csv = RecordedCsv::read(recording);
    EXPECT_TRUE(csv.wellFormed);
    std::map<std::string, std::vector<RecordedCsv::Row>> rowsOf;
    for (const RecordedCsv::Row& row : csv.rows) {
        rowsOf[row.address].push_back(row);
    }

    for (std::size_t index = 0; index < 3; ++index) {
        const Target& planned = Targets[index];
        SCOPED_TRACE(planned.address);
        const TargetRun& target = run.target(index);
        EXPECT_EQ(target.addressText(), planned.address);
        std::int64_t lost = 0;
        for (std::uint32_t sequence = 1; sequence <= Requests; ++sequence) {
            lost += planned.dropped(sequence) ? 1 : 0;
        }

        const Statistics& statistics = target.statistics();
        EXPECT_EQ(statistics.sentCount, Requests);
        EXPECT_EQ(statistics.timeoutCount, lost);
        // No reply comes sooner than its host's delay; the kernel's stamps leave no room below it.
        EXPECT_GE(statistics.rttMin, planned.delay.count());
        EXPECT_LE(statistics.rttMin, statistics.rttMax);

        const SampleSeries& series = target.series();
        ASSERT_EQ(series.sampleCount, Requests);
        const std::vector<RecordedCsv::Row>& rows = rowsOf[planned.address];
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(Requests));
        std::int64_t sum = 0;
        for (std::uint32_t sequence = 1; sequence <= Requests; ++sequence) {
            SCOPED_TRACE("request " + std::to_string(sequence));
            const RecordedCsv::Row& row = rows[sequence - 1];
            const std::size_t sample = sequence - 1;
            EXPECT_EQ(row.seq, sequence);
            EXPECT_EQ(row.host, planned.address);
            EXPECT_EQ(row.runMs, std::llround(series.sampleTimes[sample] * 1000));
            if (planned.dropped(sequence)) {
                EXPECT_EQ(row.result, "timeout");
                EXPECT_EQ(row.rttMs, "");
                EXPECT_LT(series.sampleMicroseconds[sample], 0);
            } else {
                EXPECT_EQ(row.result, "reply");
                ASSERT_FALSE(row.rttMs.empty());
                EXPECT_EQ(std::llround(std::stod(row.rttMs) * 1000), series.sampleMicroseconds[sample]);
                EXPECT_GE(series.sampleMicroseconds[sample], planned.delay.count() * 1000);
                // The run counts each reply in whole milliseconds, as the series plots it.
                sum += std::llround(series.sampleValues[sample]);
            }
        }
        EXPECT_EQ(statistics.rttSum, sum);

        // Only the silent host has an event: one outage over exactly its silent requests.
        const auto& events = target.events().events();
        if (index != 1) {
            EXPECT_TRUE(events.empty()) << events.size() << " events";
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        const RunEvent& outage = events.front();
        EXPECT_EQ(outage.kind, RunEvent::Kind::Outage);
        EXPECT_EQ(outage.lost, SilentLast - SilentFirst + 1);
        EXPECT_EQ(outage.startTime, std::llround(series.sampleTimes[SilentFirst - 1] * 1000));
        ASSERT_TRUE(outage.endTime.has_value());
        EXPECT_EQ(*outage.endTime, std::llround(series.sampleTimes[SilentLast] * 1000));
        EXPECT_FALSE(outage.endedByStop);
        // Its start and its end were told, naming the silent host and its address.
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[0].change, EventDetector::Change::Kind::Started);
        EXPECT_EQ(told[1].change, EventDetector::Change::Kind::Ended);
        for (const EventReport& report : told) {
            EXPECT_EQ(report.host, planned.address);
            EXPECT_EQ(report.address.toString(), planned.address);
            EXPECT_EQ(report.event.startTime, outage.startTime);
        }
    }

    // The lab host saw each target's requests in order, and each interval's three requests a third
    // of an interval apart: the second and third target's requests came 10 and 20 ms into the
    // interval after the first's. A busy machine can hold one send up; the median of the gaps
    // cannot move so.
    const std::vector<ReceivedRequest> received = lab->responder().requests();
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> arrivals;
    for (const ReceivedRequest& request : received) {
        std::vector<std::chrono::steady_clock::time_point>& times = arrivals[request.destinationText];
        EXPECT_EQ(request.runSequence, times.size() + 1) << request.destinationText;
        times.push_back(request.receivedAt);
    }
    // A target's pinger goes on sending until its run has counted its last result, so the host
    // may see more than the results counted; the first ones are compared.
    const auto& first = arrivals[Targets[0].address];
    ASSERT_GE(first.size(), static_cast<std::size_t>(Requests));
    for (std::size_t index = 1; index < 3; ++index) {
        const auto& times = arrivals[Targets[index].address];
        ASSERT_GE(times.size(), static_cast<std::size_t>(Requests)) << Targets[index].address;
        std::vector<double> gaps;
        for (std::size_t sequence = 0; sequence < static_cast<std::size_t>(Requests); ++sequence) {
            // Within the interval: a target whose first slot had passed when its worker started
            // begins an interval later, and the spread is the same.
            const double gap =
                std::chrono::duration<double, std::milli>(times[sequence] - first[sequence]).count();
            gaps.push_back(std::fmod(std::fmod(gap, Interval) + Interval, Interval));
        }
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        const double median = gaps[gaps.size() / 2];
        EXPECT_NEAR(median, Interval * static_cast<double>(index) / 3, 2.0) << Targets[index].address;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowTargetsLabTest,
                         ::testing::Values(TargetsCase{"Datagram", SocketPath::Datagram},
                                           TargetsCase{"Raw", SocketPath::Raw}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
