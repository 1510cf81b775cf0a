/*
 * Checks how run metrics sort round trips into histogram buckets and how the per-target counters
 * come out as metrics text. Targets are set first, then results and events are counted by target
 * index, and the whole text is searched for the expected lines. The expected numbers follow from a
 * handful of results, so changing one of those shifts several lines at once.
 */
#include "measure/RunMetrics.h"

#include <gtest/gtest.h>

namespace {

// Upper bounds are inclusive: 50 stays in bucket 0 and 51 moves to bucket 1. 20193 lies above 50 *
// 2^8 = 12800 and within 50 * 2^9 = 25600, hence bucket 9. Whatever exceeds 50 * 2^19 = 26214400
// shares bucket 20, however large.
TEST(RunMetricsTest, BucketsAreFiftyMicrosecondsTimesPowersOfTwo) {
    struct Case {
        std::int64_t microseconds;
        std::size_t bucket;
    };
    for (const Case& row : {Case{0, 0}, Case{50, 0}, Case{51, 1}, Case{100, 1}, Case{101, 2}, Case{20193, 9},
                            Case{26214400, 19}, Case{26214401, 20}, Case{2000000000, 20}}) {
        SCOPED_TRACE(row.microseconds);
        EXPECT_EQ(RunMetrics::bucketOf(row.microseconds), row.bucket);
    }
    // Bounds are given as text in seconds, without trailing zeros: 50 * 2^9 microseconds is
    // 0.0256.
    EXPECT_EQ(RunMetrics::bucketBound(0), "0.00005");
    EXPECT_EQ(RunMetrics::bucketBound(1), "0.0001");
    EXPECT_EQ(RunMetrics::bucketBound(9), "0.0256");
    EXPECT_EQ(RunMetrics::bucketBound(19), "26.2144");
}

TEST(RunMetricsTest, CountsEachTargetByCauseWithEscapedLabels) {
    RunMetrics metrics;
    // The second name holds a quote, a backslash and a newline, which must each come out escaped
    // or the label would break its line.
    metrics.setTargets({"gw", "a\"b\\c\nd", "not yet resolved"});
    // The two replies add up to 40 + 20193 = 20233 microseconds, the 0.020233 seconds expected
    // below. The failure without a cause is counted as "other".
    const PingResult results[] = {
        {0, 0, 40},
        {10, 20, 20193},
        {20, ResultCode::TimedOut},
        {30, ResultCode::Failed, -1, FailureCause::HostUnreachable},
        {40, ResultCode::Failed, -1, FailureCause::None},
    };
    metrics.count(0, "192.0.2.1", results);
    metrics.count(1, "192.0.2.2", std::span(results, 1));
    RunEvent outage;
    metrics.eventChanged(0, EventDetector::Change::Kind::Started, outage);
    // The path MTU's events are none of the host's answers: no kind of the feed counts them.
    for (const RunEvent::Kind kind : {RunEvent::Kind::PathMtu, RunEvent::Kind::BlackHole}) {
        RunEvent pathMtu;
        pathMtu.kind = kind;
        metrics.eventChanged(0, EventDetector::Change::Kind::Started, pathMtu);
    }
    const std::string text = metrics.text();
    const std::string gw = "{host=\"gw\",address=\"192.0.2.1\"";
    // Buckets are cumulative: the 40 microsecond reply is in each of them, while the 20193 one
    // joins only from 0.0256 on, so 0.0128 still says 1.
    for (const std::string& line : {
             "vardelo_requests_total" + gw + "} 5",
             "vardelo_replies_total" + gw + "} 2",
             "vardelo_failures_total" + gw + ",cause=\"timeout\"} 1",
             "vardelo_failures_total" + gw + ",cause=\"host_unreachable\"} 1",
             "vardelo_failures_total" + gw + ",cause=\"other\"} 1",
             "vardelo_failures_total" + gw + ",cause=\"ttl_exceeded\"} 0",
             "vardelo_rtt_seconds_bucket" + gw + ",le=\"0.00005\"} 1",
             "vardelo_rtt_seconds_bucket" + gw + ",le=\"0.0128\"} 1",
             "vardelo_rtt_seconds_bucket" + gw + ",le=\"0.0256\"} 2",
             "vardelo_rtt_seconds_bucket" + gw + ",le=\"+Inf\"} 2",
             "vardelo_rtt_seconds_sum" + gw + "} 0.020233",
             "vardelo_rtt_seconds_count" + gw + "} 2",
             "vardelo_events_total" + gw + ",kind=\"outage\"} 1",
             "vardelo_events_total" + gw + ",kind=\"lossy\"} 0",
             "vardelo_outage" + gw + "} 1",
             std::string("vardelo_requests_total{host=\"a\\\"b\\\\c\\nd\",address=\"192.0.2.2\"} 1"),
             std::string("# TYPE vardelo_rtt_seconds histogram"),
         }) {
        // The newline pins the end of the value, so that "} 1" does not match a line ending in "}
        // 10".
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\nin:\n" << text;
    }
    // A target shows once its address is known, so that its series keep their labels.
    EXPECT_EQ(text.find("not yet resolved"), std::string::npos);
    metrics.eventChanged(0, EventDetector::Change::Kind::Ended, outage);
    EXPECT_NE(metrics.text().find("vardelo_outage" + gw + "} 0\n"), std::string::npos);
}

} // namespace
