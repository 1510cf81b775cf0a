#pragma once

#include "engine/PingResult.h"
#include "measure/RoundTripDisplay.h"
#include "measure/RoundTripStatistics.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The five statistics labels beside the chart, in the order a refresh writes them.
enum class StatisticsLabel { Sent, Timeout, Min, Max, Average };

struct StatisticsLabelText {
    StatisticsLabel label = StatisticsLabel::Sent;
    std::string text;
};

// The run's counters. They cover every counted result of the run, however many samples the
// chart series still hold. At all times:
//   sentCount = timeoutCount + (number of replies), and
//   replies > 0  <=>  rttMin <= rttMax, with rttSum the sum of exactly those replies.
// While there is no reply rttMin and rttMax keep their reset values, so a refresh never
// divides by zero and never writes the Min, Max or Average label.
struct Statistics {
    static constexpr std::int32_t NoMinimum = 999999;
    static constexpr std::int32_t NoMaximum = -999999;

    // 64 bits, like the run clock: at the shortest interval 32 bits last 248 days.
    std::int64_t sentCount = 0;
    std::int64_t timeoutCount = 0;
    // A long run of slow replies would overflow 32 bits.
    std::int64_t rttSum = 0;
    std::int32_t rttMin = NoMinimum;
    std::int32_t rttMax = NoMaximum;

    // The same results at microsecond precision, with the figures the labels have no room for.
    RoundTripStatistics roundTrips;

    // Counters only; the series and the label texts belong to the caller (see RefreshCycle).
    void ResetStatistics();

    // Counts the codes of a batch of results, in order, into timeouts (negative) or the
    // round-trip figures (0 or more); resolution results are the caller's. sentCount is raised by
    // the caller, which needs the new value for its request limit.
    void countCodes(std::span<const PingResult> results);

    // The minimum and maximum that labelRefresh compares with, in the display's own unit; taken
    // before a tick's walk.
    std::int32_t minimumMark(RoundTripDisplay display) const;
    std::int32_t maximumMark(RoundTripDisplay display) const;

    // The label texts to write after a tick's walk, in writing order: Sent and Timeout always,
    // Min and Max only when they differ from the marks before the walk, Average once there is
    // a reply. Empty when nothing was counted yet. Whole milliseconds show Min and Max as
    // integers; fractions give all three the average's formats.
    std::vector<StatisticsLabelText>
    labelRefresh(std::int32_t minimumBefore, std::int32_t maximumBefore,
                 RoundTripDisplay display = RoundTripDisplay::WholeMilliseconds) const;

    // Min, Max and Average in the display's formats, for a change of display; empty without a reply.
    std::vector<StatisticsLabelText> roundTripLabels(RoundTripDisplay display) const;

private:
    // The text of the Min, Max or Average label; needs a reply.
    std::string roundTripText(StatisticsLabel label, RoundTripDisplay display) const;
};

// " %.2f" below 9.95, " %.1f" below 99.5, else the whole milliseconds truncated toward zero.
std::string formatAverage(double average);
