/*
 * Feeds made-up ping results to a Statistics object and compares the label texts it returns, their
 * order included, with exact strings. Whole-millisecond tests go through countTick and fine ones
 * through countFineTick; both note the old extremes, count the results and then ask for a refresh,
 * in that order, because the refresh compares the new extremes with the noted ones. Each test
 * starts with its own Statistics, and some call a helper twice to see what a later tick rewrites.
 * The last fixture repeats the check under a locale with a decimal comma, which is process-wide
 * state and so has to be undone.
 */
#include "measure/Statistics.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <locale.h>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using Texts = std::vector<std::pair<StatisticsLabel, std::string>>;

// Pairs of label and string can be compared with == and printed by the test library, and a vector
// of them keeps the order, so a label written in the wrong place fails a test too.
Texts texts(const std::vector<StatisticsLabelText>& labels) {
    Texts result;
    for (const StatisticsLabelText& label : labels) {
        result.emplace_back(label.label, label.text);
    }
    return result;
}

// Results with these codes, one a second.
std::vector<PingResult> resultsOf(const std::vector<int>& codes) {
    std::vector<PingResult> results;
    results.reserve(codes.size());
    for (int code : codes) {
        // The size is read before the new element goes in, so send times start at 1000 ms. The
        // last field is the time in microseconds, and -1 means there is none.
        results.push_back({int(results.size() + 1) * 1000, code, -1});
    }
    return results;
}

// Counts the codes the way the refresh cycle does (the caller raises sentCount) and returns the
// label texts of the refresh that follows.
Texts countTick(Statistics& statistics, const std::vector<int>& codes) {
    // Both have to be read before countCodes changes them. With a minimum of 10 and a maximum of
    // 30, a tick of {20, -1} leaves both as they were, and the refresh then leaves out Min and
    // Max.
    const int minBefore = statistics.rttMin;
    const int maxBefore = statistics.rttMax;
    // Timeouts count as sent too, so one timeout among four codes gives 25.00%.
    statistics.sentCount += int(codes.size());
    statistics.countCodes(resultsOf(codes));
    return texts(statistics.labelRefresh(minBefore, maxBefore));
}

// One row for both parameterized suites: codes are milliseconds in StatisticsRefresh and
// microseconds in StatisticsFineRefresh. Negative values are result codes in both, and -1 and -2
// alike are expected to count as timeouts.
struct RefreshCase {
    const char* name;
    std::vector<int> codes;
    Texts expected;
    // The test library finds this through the argument's type and prints the case name in a
    // failure, not the raw bytes of the struct.
    friend void PrintTo(const RefreshCase& row, std::ostream* out) { *out << row.name; }
};

class StatisticsRefresh : public testing::TestWithParam<RefreshCase> {};

TEST_P(StatisticsRefresh, WritesTheLabelsInOrderWithTheirFormats) {
    Statistics statistics;
    EXPECT_EQ(countTick(statistics, GetParam().codes), GetParam().expected);
}

// Gives times copies of code followed by tail; repeated(20, 197, {-1, -2, -1}) makes 200 codes.
std::vector<int> repeated(int code, int times, std::vector<int> tail = {}) {
    // The parentheses ask for a number of copies; braces would be read as a list of two elements.
    std::vector<int> codes(static_cast<std::size_t>(times), code);
    codes.insert(codes.end(), tail.begin(), tail.end());
    return codes;
}

// A code of 0 is a reply, so it sets the minimum, maximum and average. Without a reply only Sent
// and Timeout are written. In the third row 3 of 200 is 1.50%, and the average divides by the 197
// replies alone. The averages 0.00, 20.0 and 2000 show the decimals going from two to one to none
// as the value grows.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticsRefresh,
    testing::Values(RefreshCase{"FirstReplyOfZeroMilliseconds",
                                {0},
                                {{StatisticsLabel::Sent, " 1"},
                                 {StatisticsLabel::Timeout, " 0 (0.00%)"},
                                 {StatisticsLabel::Min, " 0"},
                                 {StatisticsLabel::Max, " 0"},
                                 {StatisticsLabel::Average, " 0.00"}}},
                    RefreshCase{"AllTimeoutsLeaveMinAverageMaxAlone",
                                {-1, -1, -2, -1},
                                {{StatisticsLabel::Sent, " 4"}, {StatisticsLabel::Timeout, " 4 (100.00%)"}}},
                    RefreshCase{"TwoHundredWithThreeTimeouts",
                                repeated(20, 197, {-1, -2, -1}),
                                {{StatisticsLabel::Sent, " 200"},
                                 {StatisticsLabel::Timeout, " 3 (1.50%)"},
                                 {StatisticsLabel::Min, " 20"},
                                 {StatisticsLabel::Max, " 20"},
                                 {StatisticsLabel::Average, " 20.0"}}},
                    // 1.1 million replies at the 2000 ms timeout sum to 2.2e9 ms, past the 32-bit range.
                    RefreshCase{"SumBeyondThirtyTwoBits",
                                repeated(2000, 1100000),
                                {{StatisticsLabel::Sent, " 1100000"},
                                 {StatisticsLabel::Timeout, " 0 (0.00%)"},
                                 {StatisticsLabel::Min, " 2000"},
                                 {StatisticsLabel::Max, " 2000"},
                                 {StatisticsLabel::Average, " 2000"}}}),
    [](const testing::TestParamInfo<RefreshCase>& info) { return info.param.name; });

TEST(StatisticsRefresh, NothingCountedWritesNothing) {
    Statistics statistics;
    // With nothing sent, even Sent and Timeout are left out.
    EXPECT_TRUE(statistics.labelRefresh(Statistics::NoMinimum, Statistics::NoMaximum).empty());
}

TEST(StatisticsRefresh, MinAndMaxAreRewrittenOnlyWhenTheTickChangedThem) {
    Statistics statistics;
    // Leaves the minimum at 10 and the maximum at 30; its texts are not needed. The next tick
    // averages (10 + 30 + 20) / 3 = 20.0, and the one after it 100 / 4 = 25.0 with a new maximum
    // of 40.
    countTick(statistics, {10, 30});
    EXPECT_EQ(countTick(statistics, {20, -1}), (Texts{{StatisticsLabel::Sent, " 4"},
                                                      {StatisticsLabel::Timeout, " 1 (25.00%)"},
                                                      {StatisticsLabel::Average, " 20.0"}}));
    EXPECT_EQ(countTick(statistics, {40}), (Texts{{StatisticsLabel::Sent, " 5"},
                                                  {StatisticsLabel::Timeout, " 1 (20.00%)"},
                                                  {StatisticsLabel::Max, " 40"},
                                                  {StatisticsLabel::Average, " 25.0"}}));
}

// Counts replies given in microseconds (negative: that result code) as the refresh cycle does in
// fine display, one result a second, and returns the label texts of the refresh that follows.
Texts countFineTick(Statistics& statistics, const std::vector<int>& results) {
    // The marks have to be asked for in the same display as the refresh below, or the two sides of
    // its comparison would be in different units.
    const int minBefore = statistics.minimumMark(RoundTripDisplay::Fractions);
    const int maxBefore = statistics.maximumMark(RoundTripDisplay::Fractions);
    for (int result : results) {
        // Raised one by one because the send time is made from it: a second call after two results
        // goes on at 3000 ms and does not start again at 1000.
        ++statistics.sentCount;
        // Rounds to the nearest millisecond, halves up: 1400 becomes 1, 1600 becomes 2 and 31
        // becomes 0. A negative value is already a result code and passes unchanged.
        const int code = result < 0 ? result : (result + 500) / 1000;
        const PingResult counted{statistics.sentCount * 1000, code, result < 0 ? -1 : result};
        // countCodes keeps the whole-millisecond counters and roundTrips takes the microseconds,
        // so each result goes to both.
        statistics.countCodes(std::span(&counted, 1));
        statistics.roundTrips.add(counted.sendTime, counted.code, counted.rttMicroseconds);
    }
    return texts(statistics.labelRefresh(minBefore, maxBefore, RoundTripDisplay::Fractions));
}

class StatisticsFineRefresh : public testing::TestWithParam<RefreshCase> {};

TEST_P(StatisticsFineRefresh, GivesMinMaxAndAverageTheAverageFormats) {
    Statistics statistics;
    EXPECT_EQ(countFineTick(statistics, GetParam().codes), GetParam().expected);
}

// LoopbackReplies averages 41.5 microseconds, shown as 0.04. In OneOfEachFormat the three replies
// sum to 173094 microseconds, a third of which is 57.698 ms. There 9.949 is rounded to 9.95, while
// 150.8 is cut to 150.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticsFineRefresh,
    testing::Values(RefreshCase{"LoopbackReplies",
                                {31, 52},
                                {{StatisticsLabel::Sent, " 2"},
                                 {StatisticsLabel::Timeout, " 0 (0.00%)"},
                                 {StatisticsLabel::Min, " 0.03"},
                                 {StatisticsLabel::Max, " 0.05"},
                                 {StatisticsLabel::Average, " 0.04"}}},
                    // 9.949, 150.8 and an average of 57.698 ms: each of the three formats once.
                    RefreshCase{"OneOfEachFormat",
                                {9949, -1, 12345, 150'800, -2},
                                {{StatisticsLabel::Sent, " 5"},
                                 {StatisticsLabel::Timeout, " 2 (40.00%)"},
                                 {StatisticsLabel::Min, " 9.95"},
                                 {StatisticsLabel::Max, " 150"},
                                 {StatisticsLabel::Average, " 57.7"}}},
                    RefreshCase{"ZeroMicroseconds",
                                {0},
                                {{StatisticsLabel::Sent, " 1"},
                                 {StatisticsLabel::Timeout, " 0 (0.00%)"},
                                 {StatisticsLabel::Min, " 0.00"},
                                 {StatisticsLabel::Max, " 0.00"},
                                 {StatisticsLabel::Average, " 0.00"}}},
                    RefreshCase{"AllTimeoutsLeaveMinAverageMaxAlone",
                                {-1, -2},
                                {{StatisticsLabel::Sent, " 2"}, {StatisticsLabel::Timeout, " 2 (100.00%)"}}}),
    [](const testing::TestParamInfo<RefreshCase>& info) { return info.param.name; });

// Two replies in the same whole millisecond still move the fine minimum.
TEST(StatisticsFineRefresh, MinAndMaxAreRewrittenWhenTheMicrosecondsChange) {
    Statistics statistics;
    // As whole milliseconds these are 1 and 2, and the 1300 that follows is 1 again, so only the
    // microseconds show a new minimum. The average becomes 4300 / 3 = 1433 microseconds, and Max
    // is left out because 1600 still stands.
    countFineTick(statistics, {1400, 1600});
    EXPECT_EQ(countFineTick(statistics, {1300}), (Texts{{StatisticsLabel::Sent, " 3"},
                                                        {StatisticsLabel::Timeout, " 0 (0.00%)"},
                                                        {StatisticsLabel::Min, " 1.30"},
                                                        {StatisticsLabel::Average, " 1.43"}}));
    EXPECT_EQ(statistics.rttMin, 1) << "the whole-millisecond counters go on as before";
}

// A change of display rewrites the three labels from the run's figures.
TEST(StatisticsFineRefresh, DisplayChangeGivesAllThreeLabelsInTheNewFormat) {
    Statistics statistics;
    countFineTick(statistics, {31, 52, -1});
    // roundTripLabels takes no earlier marks, so it gives all three labels although no extreme has
    // changed.
    EXPECT_EQ(texts(statistics.roundTripLabels(RoundTripDisplay::Fractions)),
              (Texts{{StatisticsLabel::Min, " 0.03"},
                     {StatisticsLabel::Max, " 0.05"},
                     {StatisticsLabel::Average, " 0.04"}}));
    // Both replies round to 0 ms, so the same run reads as zeros here.
    EXPECT_EQ(texts(statistics.roundTripLabels(RoundTripDisplay::WholeMilliseconds)),
              (Texts{{StatisticsLabel::Min, " 0"},
                     {StatisticsLabel::Max, " 0"},
                     {StatisticsLabel::Average, " 0.00"}}));
    statistics.ResetStatistics();
    EXPECT_TRUE(statistics.roundTripLabels(RoundTripDisplay::Fractions).empty());
}

TEST(StatisticsReset, RestoresTheCountersOfAnEmptyRun) {
    Statistics statistics;
    countTick(statistics, {5, -1, 7});
    statistics.ResetStatistics();
    EXPECT_EQ(statistics.sentCount, 0);
    EXPECT_EQ(statistics.timeoutCount, 0);
    EXPECT_EQ(statistics.rttSum, 0);
    // The empty extremes lie past each other, the minimum high and the maximum low, so the reply
    // of 50 below replaces both and all five labels are written.
    EXPECT_EQ(statistics.rttMin, 999999);
    EXPECT_EQ(statistics.rttMax, -999999);
    // The first reply after a reset is the minimum and the maximum again.
    EXPECT_EQ(countTick(statistics, {50}).size(), 5u);
}

TEST(StatisticsAverage, ThreeFormatsAndTruncation) {
    // 9.96 takes one decimal although it is below 10; with two it would read 9.96. 99.7 is cut to
    // 99 and not rounded up to 100.
    const std::vector<std::pair<double, std::string>> cases = {
        {9.9, " 9.90"}, {9.96, " 10.0"}, {99.4, " 99.4"}, {99.7, " 99"}, {150.8, " 150"},
    };
    for (const auto& [average, text] : cases) {
        SCOPED_TRACE(average);
        EXPECT_EQ(formatAverage(average), text);
    }
}

TEST(StatisticsAverage, ComputedFromTheRepliesOnly) {
    Statistics statistics;
    // 99 ms over 10 replies is 9.9; the two timeouts do not count in the average.
    const Texts result = countTick(statistics, {9, 10, 10, 10, 10, 10, 10, 10, 10, 10, -1, -1});
    // Has to stop the test here, since back() on an empty vector is undefined. Average is the last
    // label in the order.
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.back(), (std::pair<StatisticsLabel, std::string>{StatisticsLabel::Average, " 9.90"}));
}

// The application object switches the process to the user's locale, where the decimal separator
// is often a comma. A locale of our own, built from a four-line source with the C library's
// localedef, stands in for such a user's.
class StatisticsInCommaLocale : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/vardelo-locale-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Set only once the folder exists. TearDown runs even when SetUp fails or skips, and an
        // empty path tells it there is nothing to remove.
        directory = pattern;
        const std::filesystem::path source = directory / "comma.src";
        std::FILE* file = std::fopen(source.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\n"
                   "END LC_NUMERIC\n",
                   file);
        // Closing writes out the buffered text, which localedef, a separate process, reads next.
        std::fclose(file);
        // -c: the other categories are missing on purpose and take their defaults.
        const std::string command = "localedef -c -i '" + source.string() + "' '" +
                                    (directory / "comma").string() + "' >/dev/null 2>&1";
        // The exit status is not looked at: whether the locale can be loaded below decides.
        std::system(command.c_str());
        // The C library looks for locales in this folder, so it has to be set before setlocale
        // asks for the name.
        setenv("LOCPATH", directory.c_str(), 1);
        if (setlocale(LC_NUMERIC, "comma") == nullptr) {
            GTEST_SKIP() << "localedef could not build a test locale";
        }
        // Proves that printf really writes a comma now; otherwise the test would pass without
        // having tried anything.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 2.5);
        ASSERT_STREQ(probe, "2,5") << "the test locale is not in force";
    }
    void TearDown() override {
        // The locale belongs to the whole process, so later tests would print commas without this.
        setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        if (!directory.empty()) {
            std::filesystem::remove_all(directory);
        }
    }

    std::filesystem::path directory;
};

TEST_F(StatisticsInCommaLocale, LabelsStillUseAFullStop) {
    Statistics statistics;
    // One timeout in three is 33.33%, and 19 / 2 is 9.50: both numbers with a fraction have to
    // keep the full stop.
    EXPECT_EQ(countTick(statistics, {9, 10, -1}), (Texts{{StatisticsLabel::Sent, " 3"},
                                                         {StatisticsLabel::Timeout, " 1 (33.33%)"},
                                                         {StatisticsLabel::Min, " 9"},
                                                         {StatisticsLabel::Max, " 10"},
                                                         {StatisticsLabel::Average, " 9.50"}}));
    EXPECT_EQ(formatAverage(12.5), " 12.5");
}

} // namespace
