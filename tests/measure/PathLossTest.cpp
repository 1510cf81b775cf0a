// Whose loss it is: the path's from its first lossy hop on, or a router's that limits its answers.
#include "measure/PathLoss.h"

#include "measure/EventText.h"
#include "measure/PathTrace.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using PathLoss::Count;

// Percent lost of 1000 probes, or -1 for a hop that never answers.
Count Lost(int percent) {
    if (percent < 0) {
        return {1000, 1000};
    }
    return {1000, percent * 10};
}

struct LossCase {
    const char* name;
    std::vector<int> hopPercents;
    int hostPercent;
    bool pathLossy;
    std::optional<int> firstLossyHop;
    // The hops (1-based) drawn as limited by their router, and those marked as sharing the loss.
    std::vector<int> limited;
    std::vector<int> carrying;
    friend void PrintTo(const LossCase& row, std::ostream* out) { *out << row.name; }
};

class PathLossVerdict : public testing::TestWithParam<LossCase> {};

TEST_P(PathLossVerdict, BlamesOnlyWhatCarriesToTheHost) {
    const LossCase& row = GetParam();
    std::vector<Count> hops;
    for (const int percent : row.hopPercents) {
        hops.push_back(Lost(percent));
    }
    const PathLoss::Verdict verdict = PathLoss::judge(hops, Lost(row.hostPercent));
    EXPECT_EQ(verdict.pathLossy, row.pathLossy);
    EXPECT_EQ(verdict.firstLossyHop, row.firstLossyHop);
    ASSERT_EQ(verdict.hops.size(), hops.size());
    std::vector<int> limited;
    std::vector<int> carrying;
    for (std::size_t index = 0; index < hops.size(); ++index) {
        const int hop = static_cast<int>(index) + 1;
        EXPECT_EQ(verdict.hops[index].noAnswer, row.hopPercents[index] < 0) << "hop " << hop;
        if (verdict.hops[index].limitedByRouter) {
            limited.push_back(hop);
        }
        if (verdict.hops[index].carriesPathLoss) {
            carrying.push_back(hop);
        }
    }
    EXPECT_EQ(limited, row.limited);
    EXPECT_EQ(carrying, row.carrying);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathLossVerdict,
    testing::Values(
        LossCase{"CleanPath", {0, 0, 0, 0}, 0, false, std::nullopt, {}, {}},
        // A Linux router's limit on 10 ms probes: 7 answers of 200.
        LossCase{"RateLimitedHopOnACleanPath", {0, 96, 0, 0}, 0, false, std::nullopt, {2}, {}},
        LossCase{"LossFromTheThirdHop", {0, 0, 20, 21, 19}, 20, true, 3, {}, {3, 4, 5}},
        LossCase{"RateLimitedHopBeforeTheLossyOneIsNotBlamed", {0, 90, 20, 20}, 20, true, 3, {2}, {3, 4}},
        LossCase{"LimitedHopInsideTheLossyStretch", {0, 20, 60, 20}, 20, true, 2, {3}, {2, 4}},
        LossCase{"SilentRouterInsideTheLossyStretch", {0, 0, -1, 20}, 20, true, 4, {}, {4}},
        LossCase{"SilentRouterBeforeTheLoss", {0, -1, 0, 25}, 25, true, 4, {}, {4}},
        LossCase{"OnlyTheHostLoses", {0, 0, 0}, 30, true, std::nullopt, {}, {}},
        LossCase{"LossFromTheFirstHop", {15, 15, 15}, 15, true, 1, {}, {1, 2, 3}},
        LossCase{"AStrayLossIsNoPathLoss", {0, 0, 0}, 0, false, std::nullopt, {}, {}},
        LossCase{"AHopLosingLessThanTheHostEndsTheStretch", {20, 0, 20}, 20, true, 3, {1}, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathLoss, TellsChanceFromLossByTheNumberOfProbes) {
    EXPECT_FALSE(PathLoss::judge({}, Count{100, 1}).pathLossy);
    EXPECT_FALSE(PathLoss::judge({}, Count{100, 3}).pathLossy);
    EXPECT_TRUE(PathLoss::judge({}, Count{10'000, 300}).pathLossy);
    EXPECT_TRUE(PathLoss::judge({}, Count{100, 20}).pathLossy);
    // Two of ten against none of ten is chance; 200 of 1000 against none of 1000 is not.
    EXPECT_FALSE(PathLoss::significantlyMore(Count{10, 2}, Count{10, 0}));
    EXPECT_TRUE(PathLoss::significantlyMore(Count{1000, 200}, Count{1000, 0}));
    EXPECT_FALSE(PathLoss::significantlyMore(Count{0, 0}, Count{1000, 0}));
}

// The rows' and the events' words, on a path fed as a run feeds it: hops 1 and 2 answer every
// probe, hop 3 (198.51.100.3) and the host lose every other one.
TEST(PathTrace, SaysWhereTheLossBeginsAndWhoseItIs) {
    PathTrace path;
    std::vector<PingResult> host;
    for (std::int64_t round = 0; round < 40; ++round) {
        const std::int64_t start = round * 1000;
        for (int ttl = 1; ttl <= 3; ++ttl) {
            PingResult result{start + ttl, ResultCode::TimedOut};
            result.answer = AnswerKind::TimedOut;
            if (ttl < 3 || round % 2 == 0) {
                result = PingResult{start + ttl, 1, 1000, FailureCause::None,
                                    IpAddress::fromV4({198, 51, 100, static_cast<std::uint8_t>(ttl)})};
                result.answer = AnswerKind::TimeExceeded;
            }
            path.countHop(ttl, std::span(&result, 1));
        }
        PingResult reply{start + 4, round % 2 == 0 ? 2 : ResultCode::TimedOut};
        reply.answer = round % 2 == 0 ? AnswerKind::Reply : AnswerKind::TimedOut;
        path.countHop(4, std::span(&reply, 1));
        host.push_back(reply);
    }
    path.countHost(host);
    const PathLoss::Verdict verdict = path.loss();
    EXPECT_EQ(path.discovery().hostTtl(), 4);
    EXPECT_EQ(path.lossNote(verdict), "loss from hop 3, 198.51.100.3");
    EXPECT_EQ(PathTrace::hopNote(1, verdict), "");
    EXPECT_EQ(PathTrace::hopNote(3, verdict), PathTrace::LossFromHereText);
    EXPECT_EQ(PathTrace::hopNote(4, verdict), "") << "beyond the hops";

    PathLoss::Verdict limited;
    limited.hops = {{false, true, false}, {true, false, false}};
    EXPECT_EQ(PathTrace::hopNote(1, limited), PathTrace::LimitedText);
    EXPECT_EQ(PathTrace::hopNote(2, limited), PathTrace::NoAnswerText);
    EXPECT_EQ(path.lossNote(limited), "") << "a path that is not lossy";
    limited.pathLossy = true;
    EXPECT_EQ(path.lossNote(limited), "loss on the last link");
}

// Where an outage begins: the first of the hops silent with the host that answered before; a
// router that never answers, or a hop not probed in the span, neither starts nor breaks it.
TEST(PathLoss, AnOutageBeginsWhereTheHopsGoSilentWithTheHost) {
    const Count answered{5, 0};
    const Count silent{5, 5};
    const Count notProbed{0, 0};
    const Count answersSometimes{100, 10};
    const Count neverAnswers{100, 100};
    const struct {
        const char* name;
        std::vector<Count> span;
        std::vector<Count> run;
        std::optional<int> first;
    } rows[] = {
        {"FromTheThirdHop",
         {answered, answered, silent, silent},
         {answersSometimes, answersSometimes, answersSometimes, answersSometimes},
         3},
        {"EveryHopAnswers", {answered, answered}, {answersSometimes, answersSometimes}, std::nullopt},
        {"FromTheFirstHop", {silent, silent}, {answersSometimes, answersSometimes}, 1},
        {"ASilentRouterIsPassedOver",
         {answered, silent, silent},
         {answersSometimes, neverAnswers, answersSometimes},
         3},
        {"AHopNotProbedIsPassedOver",
         {answered, silent, notProbed},
         {answersSometimes, answersSometimes, answersSometimes},
         2},
        {"AnAnswerAfterTheSilenceEndsIt",
         {silent, answered},
         {answersSometimes, answersSometimes},
         std::nullopt},
        {"NoHops", {}, {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PathLoss::firstSilentHop(row.span, row.run), row.first);
    }
}

// A path fed as a run feeds it, three hops (198.51.100.1 to .3) and the host answering every
// probe for a minute, then each kind of event of the host says where on it it begins, by the
// probes of its span.
TEST(PathTrace, SaysWhereTheHostsEventsBegin) {
    const auto feed = [](PathTrace& path, std::int64_t from, std::int64_t to, int silentFrom, int lossyFrom) {
        std::vector<PingResult> host;
        for (std::int64_t start = from; start < to; start += 1000) {
            const bool dropped = (start / 1000) % 2 == 0;
            for (int ttl = 1; ttl <= 3; ++ttl) {
                PingResult result{start + ttl, ResultCode::TimedOut};
                result.answer = AnswerKind::TimedOut;
                if (ttl < silentFrom && !(ttl >= lossyFrom && dropped)) {
                    result = PingResult{start + ttl, 1, 1000, FailureCause::None,
                                        IpAddress::fromV4({198, 51, 100, static_cast<std::uint8_t>(ttl)})};
                    result.answer = AnswerKind::TimeExceeded;
                }
                path.countHop(ttl, std::span(&result, 1));
            }
            const bool lost = silentFrom <= 4 || (lossyFrom <= 4 && dropped);
            PingResult reply{start + 4, lost ? ResultCode::TimedOut : 2};
            reply.answer = lost ? AnswerKind::TimedOut : AnswerKind::Reply;
            path.countHop(4, std::span(&reply, 1));
            host.push_back(reply);
        }
        path.countHost(host);
    };
    constexpr int Never = 99;
    RunEvent outage;
    outage.kind = RunEvent::Kind::Outage;
    RunEvent lossy;
    lossy.kind = RunEvent::Kind::Lossy;
    RunEvent slow;
    slow.kind = RunEvent::Kind::Slow;

    PathTrace path;
    feed(path, 0, 60000, Never, Never);
    EXPECT_EQ(path.whereEventBegins(lossy), "") << "a clean path";
    outage.startTime = 60000;
    EXPECT_EQ(path.whereEventBegins(outage), "") << "no hop probed since the outage began";
    feed(path, 60000, 70000, 3, Never);
    EXPECT_EQ(path.whereEventBegins(outage), "loss from hop 3, 198.51.100.3");
    EXPECT_EQ(path.whereEventBegins(slow), "");
    outage.startTime = 70000;
    feed(path, 70000, 75000, 4, Never);
    EXPECT_EQ(path.whereEventBegins(outage), "loss on the last link");
    // Hops 1 and 2 answered since the outage began, hop 3's probe is still out: not yet known.
    outage.startTime = 75000;
    PingResult answered{75001, 1, 1000, FailureCause::None, IpAddress::fromV4({198, 51, 100, 1})};
    answered.answer = AnswerKind::TimeExceeded;
    path.countHop(1, std::span(&answered, 1));
    answered.sendTime = 75002;
    answered.reporterAddress = IpAddress::fromV4({198, 51, 100, 2});
    path.countHop(2, std::span(&answered, 1));
    EXPECT_EQ(path.whereEventBegins(outage), "");

    PathTrace lossyPath;
    feed(lossyPath, 0, 60000, Never, 2);
    lossy.startTime = 30000;
    EXPECT_EQ(lossyPath.whereEventBegins(lossy), "loss from hop 2, 198.51.100.2");
    outage.where = "loss from hop 2, 198.51.100.2";
    outage.cause = FailureCause::None;
    EXPECT_EQ(EventText::causeText(outage), "timed out, loss from hop 2, 198.51.100.2");
    lossy.where = outage.where;
    EXPECT_EQ(EventText::causeText(lossy), "loss from hop 2, 198.51.100.2");
    EXPECT_EQ(EventText::startMessage("far", lossy), "far is losing requests: loss from hop 2, 198.51.100.2");
}

} // namespace
