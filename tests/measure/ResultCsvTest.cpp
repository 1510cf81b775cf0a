/*
 * Compares the text made by CsvWriter, ResultCsv and EventCsv, byte for byte, with literal
 * expected strings, and checks the rows that ResultRow::from and ResultHistory hand out. Most
 * checks are tables of named cases run through one parameterised test each, so a new case is
 * usually one more table entry. Records end in a carriage return and line feed, and a missing
 * value is an empty field. The locale fixture changes state of the whole process, the environment
 * and both global locales, and puts it back after use; the other tests share no changing state.
 */
#include "measure/ResultCsv.h"

#include "measure/CsvWriter.h"
#include "measure/EventCsv.h"
#include "measure/ResultHistory.h"
#include "measure/ResultRow.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <locale>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono;
using Kind = ResultRow::Kind;

// The time is an offset from midnight UTC and need not stay within the day; the sum simply runs on
// into the next one.
ResultRow::UtcTime utc(sys_days day, milliseconds time) {
    return ResultRow::UtcTime(day + time);
}

// ---- fields -------------------------------------------------------------------------------------

struct FieldCase {
    const char* name;
    std::string field;
    std::string written;
    // GoogleTest finds this by argument-dependent lookup and shows the case's name in failure
    // messages instead of a dump of the struct's bytes. The other case structs do the same.
    friend void PrintTo(const FieldCase& row, std::ostream* out) { *out << row.name; }
};

class CsvField : public testing::TestWithParam<FieldCase> {};

// The second field shows that the separator lands outside the closing quote and that the quoting
// of one field does not carry over to the next. An empty first field gives just ",next".
TEST_P(CsvField, QuotedOnlyWhenItMustBe) {
    CsvWriter writer;
    writer.addField(GetParam().field);
    writer.addField("next");
    writer.endRecord();
    EXPECT_EQ(writer.text(), GetParam().written + ",next\r\n");
}

// A comma, a quote, a line feed or a carriage return forces quotes; blanks at the ends and a
// semicolon do not. A quote inside is doubled, so a field of one quote becomes four: opening, the
// doubled pair, closing. The lambda turns the case name into part of the test name, so names must
// be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Cases, CsvField,
                         testing::Values(FieldCase{"Plain", "reply", "reply"}, FieldCase{"Empty", "", ""},
                                         FieldCase{"Blanks", " a b ", " a b "},
                                         FieldCase{"Comma", "a,b", "\"a,b\""},
                                         FieldCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                                         FieldCase{"OnlyAQuote", "\"", "\"\"\"\""},
                                         FieldCase{"LineFeed", "two\nlines", "\"two\nlines\""},
                                         FieldCase{"CarriageReturn", "a\rb", "\"a\rb\""},
                                         FieldCase{"Semicolon", "a;b", "a;b"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ThousandthsCase {
    const char* name;
    std::int64_t thousandths;
    const char* written;
    friend void PrintTo(const ThousandthsCase& row, std::ostream* out) { *out << row.name; }
};

class CsvThousandths : public testing::TestWithParam<ThousandthsCase> {};

// No record is ended here, so the text is the bare number without a line end.
TEST_P(CsvThousandths, ThreeDecimalsWithAFullStop) {
    CsvWriter writer;
    writer.addThousandths(GetParam().thousandths);
    EXPECT_EQ(writer.text(), GetParam().written);
}

// The fraction is padded to three digits: 12050 is 12 and a remainder of 50, written "12.050". For
// -5 the whole part is 0, which carries no sign, so the minus has to come from the value itself.
// The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so plain negation would
// overflow.
INSTANTIATE_TEST_SUITE_P(Cases, CsvThousandths,
                         testing::Values(ThousandthsCase{"Zero", 0, "0.000"},
                                         ThousandthsCase{"One", 1, "0.001"},
                                         ThousandthsCase{"BelowOne", 999, "0.999"},
                                         ThousandthsCase{"Whole", 1000, "1.000"},
                                         ThousandthsCase{"TensInTheFraction", 12050, "12.050"},
                                         ThousandthsCase{"Negative", -5, "-0.005"},
                                         ThousandthsCase{"NegativeWhole", -2000, "-2.000"},
                                         ThousandthsCase{"LargestRoundTrip", 2147483647, "2147483.647"},
                                         ThousandthsCase{"MostNegative", INT64_MIN, "-9223372036854775.808"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- result rows ------------------------------------------------------------------------------------

struct RowCase {
    const char* name;
    ResultRow row;
    const char* written;
    friend void PrintTo(const RowCase& row, std::ostream* out) { *out << row.name; }
};

class ResultCsvRow : public testing::TestWithParam<RowCase> {};

// The expected text includes the line end although the test never calls endRecord: writeRow
// finishes its own record.
TEST_P(ResultCsvRow, Columns) {
    CsvWriter writer;
    ResultCsv::writeRow(writer, GetParam().row);
    EXPECT_EQ(writer.text(), GetParam().written);
}

const sys_days recordingDay = 2026y / December / 13;

// A reply in no time writes "0.000", while a timeout or failure leaves the field between its
// commas empty, so zero and no round trip stay distinct. The row holds microseconds and the column
// shows milliseconds: 12345 becomes "12.345". An unknown wall clock empties only its own column.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultCsvRow,
    testing::Values(
        RowCase{"Reply",
                {1, utc(recordingDay, 17h + 20min + 12s + 345ms), 0, 12345, Kind::Reply},
                "1,2026-12-13T17:20:12.345Z,0,12.345,reply\r\n"},
        RowCase{"ReplyInNoTime",
                {2, utc(recordingDay, 0ms), 100, 0, Kind::Reply},
                "2,2026-12-13T00:00:00.000Z,100,0.000,reply\r\n"},
        RowCase{"Timeout",
                {3, utc(recordingDay, 23h + 59min + 59s + 999ms), 200, std::nullopt, Kind::Timeout},
                "3,2026-12-13T23:59:59.999Z,200,,timeout\r\n"},
        RowCase{"Failed",
                {4, utc(recordingDay, 1ms), 300, std::nullopt, Kind::Failed},
                "4,2026-12-13T00:00:00.001Z,300,,failed\r\n"},
        RowCase{"WallClockUnknown", {5, std::nullopt, 400, 250, Kind::Reply}, "5,,400,0.250,reply\r\n"},
        RowCase{"LongRun",
                {123456789, utc(recordingDay, 1h), 2147483647, 1999999, Kind::Reply},
                "123456789,2026-12-13T01:00:00.000Z,2147483647,1999.999,reply\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The names stand in the order of the values in the rows above. The two are checked separately, so
// a change of column order has to be made in both expectations.
TEST(ResultCsv, HeaderNamesTheColumns) {
    CsvWriter writer;
    ResultCsv::writeHeader(writer);
    EXPECT_EQ(writer.text(), "seq,sent_utc,run_ms,rtt_ms,result\r\n");
}

struct UtcCase {
    const char* name;
    ResultRow::UtcTime time;
    const char* written;
    friend void PrintTo(const UtcCase& row, std::ostream* out) { *out << row.name; }
};

class ResultCsvUtc : public testing::TestWithParam<UtcCase> {};

TEST_P(ResultCsvUtc, Iso8601WithMilliseconds) {
    EXPECT_EQ(ResultCsv::formatUtc(GetParam().time), GetParam().written);
}

// One millisecond before the epoch belongs to the day before, at 23:59:59.999. Rounding towards
// zero when splitting off the day would give 1970-01-01 with a negative time instead. Year 9999 is
// the last that fits four digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultCsvUtc,
    testing::Values(
        UtcCase{"Epoch", ResultRow::UtcTime(0ms), "1970-01-01T00:00:00.000Z"},
        UtcCase{"LeapDay", utc(2024y / February / 29, 23h + 59min + 59s + 999ms), "2024-02-29T23:59:59.999Z"},
        UtcCase{"NewYear", utc(2027y / January / 1, 0ms), "2027-01-01T00:00:00.000Z"},
        UtcCase{"BeforeTheEpoch", ResultRow::UtcTime(-1ms), "1969-12-31T23:59:59.999Z"},
        UtcCase{"LastDayOfYear9999", utc(9999y / December / 31, 12h), "9999-12-31T12:00:00.000Z"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FromCase {
    const char* name;
    PingResult result;
    std::optional<std::int32_t> rttMicroseconds;
    Kind kind;
    friend void PrintTo(const FromCase& row, std::ostream* out) { *out << row.name; }
};

class ResultRowFrom : public testing::TestWithParam<FromCase> {};

// The send's wall clock is time 0's, to the millisecond below, plus the send time on the run clock.
TEST_P(ResultRowFrom, KindRoundTripAndWallClock) {
    // The 999 microseconds tell rounding down from rounding to nearest. With a send time of 1500,
    // the exact sum is 10:00:01.623999 and the expected value is 10:00:01.623, not .624.
    const system_clock::time_point timeZero = sys_days(recordingDay) + 10h + 123ms + 999us;
    const ResultRow row = ResultRow::from(7, GetParam().result, timeZero);
    EXPECT_EQ(row.sequence, 7);
    EXPECT_EQ(row.runMilliseconds, GetParam().result.sendTime);
    EXPECT_EQ(row.rttMicroseconds, GetParam().rttMicroseconds);
    EXPECT_EQ(row.kind, GetParam().kind);
    ASSERT_TRUE(row.sentUtc.has_value());
    EXPECT_EQ(*row.sentUtc, utc(recordingDay, 10h + 123ms + milliseconds(GetParam().result.sendTime)));

    // Without a time 0 there is nothing to add the run clock to, so the wall clock stays empty
    // rather than becoming a time near 1970.
    EXPECT_FALSE(ResultRow::from(7, GetParam().result, std::nullopt).sentUtc.has_value());
}

// Microseconds win over whole milliseconds when present: 0 ms with 499 µs gives 499. A value of -1
// means there are none, and the milliseconds are scaled up, 7 to 7000. For a timeout or failure
// the second member holds a result code in place of a round trip, and the row gets no round trip
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultRowFrom,
    testing::Values(FromCase{"Reply", {1500, 12, 12345}, 12345, Kind::Reply},
                    FromCase{"ReplyInNoTime", {0, 0, 0}, 0, Kind::Reply},
                    FromCase{"ReplyUnderHalfAMillisecond", {10, 0, 499}, 499, Kind::Reply},
                    FromCase{"ReplyWithoutMicroseconds", {20, 7, -1}, 7000, Kind::Reply},
                    FromCase{"TimedOut", {2000, ResultCode::TimedOut}, std::nullopt, Kind::Timeout},
                    FromCase{"Failed", {2100, ResultCode::Failed}, std::nullopt, Kind::Failed}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- event rows ------------------------------------------------------------------------------------

// Every row has the header's eight fields, those of an event still going on too: its end is an
// empty field, not a missing one.
struct EventRowCase {
    const char* name;
    RunEvent event;
    std::optional<ResultRow::UtcTime> timeZero;
    std::string written;
    friend void PrintTo(const EventRowCase& row, std::ostream* out) { *out << row.name; }
};

// Leaves the cause and the reporter's address as a new RunEvent has them; the last column is then
// worded from the kind, such as "heavy loss" for Lossy.
RunEvent eventOf(RunEvent::Kind kind, std::int64_t start, std::optional<std::int64_t> end, std::int64_t last,
                 std::int64_t lost, std::optional<std::int64_t> worst) {
    RunEvent event;
    event.kind = kind;
    event.startTime = start;
    event.endTime = end;
    event.lastTime = last;
    event.lost = lost;
    event.worstRttMicroseconds = worst;
    return event;
}

// Sets both a cause and a reporting address, so the last column names the two together. The
// address is from a range reserved for documentation.
RunEvent reportedOutage() {
    RunEvent event = eventOf(RunEvent::Kind::Outage, 3000, std::nullopt, 4200, 13, std::nullopt);
    event.cause = FailureCause::HostUnreachable;
    event.reporterAddress = IpAddress::fromV4({192, 0, 2, 1});
    return event;
}

class EventCsvRow : public testing::TestWithParam<EventRowCase> {};

TEST_P(EventCsvRow, HasTheHeadersFields) {
    CsvWriter writer;
    EventCsv::writeRow(writer, GetParam().event, GetParam().timeZero);
    EXPECT_EQ(writer.text(), GetParam().written);
    // Starts at one because n commas separate n + 1 fields.
    std::size_t fields = 1;
    bool quoted = false;
    for (const char character : writer.text()) {
        // A doubled quote flips the state twice and so leaves it unchanged; commas within quotes
        // are not counted as separators.
        quoted = character == '"' ? !quoted : quoted;
        fields += !quoted && character == ',' ? 1 : 0;
    }
    EXPECT_EQ(fields, 8U);
}

// An ongoing event lasts up to its last time: 2500 - 500 = 2000. An ended one lasts up to its end,
// not its last time: 400 - 100 = 300, where the last time would give 200. In the lossy case the
// start, 60000 ms after time 0 at 17:00:00.345, becomes 17:01:00.345.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventCsvRow,
    testing::Values(EventRowCase{"OngoingOutage",
                                 eventOf(RunEvent::Kind::Outage, 500, std::nullopt, 2500, 4, 12345),
                                 std::nullopt, "outage,,500,,2000,4,12.345,timed out\r\n"},
                    EventRowCase{"OngoingOutageWithNoReplyAround", reportedOutage(), std::nullopt,
                                 "outage,,3000,,1200,13,,host unreachable from 192.0.2.1\r\n"},
                    EventRowCase{"OngoingLossyWithATimeZero",
                                 eventOf(RunEvent::Kind::Lossy, 60000, std::nullopt, 61000, 9, 150000),
                                 utc(sys_days{2026y / 12 / 13}, hours(17) + milliseconds(345)),
                                 "lossy,2026-12-13T17:01:00.345Z,60000,,1000,9,150.000,heavy loss\r\n"},
                    EventRowCase{"EndedSlow", eventOf(RunEvent::Kind::Slow, 100, 400, 300, 0, 250001),
                                 std::nullopt, "slow,,100,400,300,0,250.001,slow replies\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// These eight names are the source of the count of eight in the row test above; a new column
// changes both.
TEST(EventCsv, HeaderNamesTheColumns) {
    CsvWriter writer;
    EventCsv::writeHeader(writer);
    EXPECT_EQ(writer.text(),
              "kind,start_utc,start_run_ms,end_run_ms,duration_ms,lost,worst_rtt_ms,cause\r\n");
}

// ---- locale -------------------------------------------------------------------------------------------

struct CommaPunctuation : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character's numeric value is the group size, so this is the byte 3 and not the digit
    // '3'. The last size repeats, which groups all the digits in threes.
    std::string do_grouping() const override { return "\3"; }
};

// A decimal comma and thousands grouped with a full stop, as a German desktop sets them: in the C
// library (printf) from a numeric-only locale made for the test, and in the C++ library (streams)
// from a facet.
class CommaLocale : public testing::Test {
protected:
    // Also the name of the folder localedef writes, because setlocale looks in LOCPATH for a
    // folder named after the locale.
    static constexpr const char* Name = "vardelo-comma.UTF-8";

    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        localeFolder =
            std::filesystem::temp_directory_path() / ("vardelo-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(localeFolder);
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before localedef reads it.
        std::ofstream(localeFolder / "comma") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                                 "grouping 3;3\nEND LC_NUMERIC\n";
        // -c: the other categories are missing on purpose; localedef warns and writes the locale.
        const std::string command = "localedef -c -i '" + (localeFolder / "comma").string() + "' -f UTF-8 '" +
                                    (localeFolder / Name).string() + "' >/dev/null 2>&1";
        // The exit status is dropped on purpose: SetUp finds out whether the locale exists by
        // trying to select it.
        static_cast<void>(std::system(command.c_str()));
        setenv("LOCPATH", localeFolder.c_str(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("LOCPATH");
        std::filesystem::remove_all(localeFolder);
    }

    void SetUp() override {
        // Where localedef is absent or fails, the test is skipped before the C++ locale is
        // touched.
        if (std::setlocale(LC_NUMERIC, Name) == nullptr) {
            GTEST_SKIP() << "localedef could not make a locale with a decimal comma";
        }
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
        // The new locale owns the facet and deletes it, so there is no delete here. The returned
        // locale is the one TearDown restores.
        previousGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaPunctuation));
        // A stream takes the global locale when it is constructed, so the probe must come after
        // the change. It proves the comma is really in force; otherwise the test below could pass
        // without testing anything.
        std::ostringstream probe;
        probe << 1234.5;
        ASSERT_EQ(probe.str(), "1.234,5") << "the C++ global locale groups and uses the comma";
    }
    // GoogleTest runs this after a skip or a failed assertion in SetUp too, so it has to work from
    // a half-finished setup.
    void TearDown() override {
        std::locale::global(previousGlobal);
        std::setlocale(LC_NUMERIC, "C");
    }

    static inline std::filesystem::path localeFolder;
    // Default construction copies the global locale of that moment, so restoring it is harmless
    // even when SetUp left early.
    std::locale previousGlobal;
};

// The writer is created after the locale change, so anything it takes from the global locale would
// show. Grouping would turn 1234567 into "1.234.567", and a decimal comma would split the round
// trip into two fields.
TEST_F(CommaLocale, NumbersKeepTheFullStopAndNoGrouping) {
    CsvWriter writer;
    ResultCsv::writeRow(
        writer, {1234567, utc(recordingDay, 17h + 20min + 12s + 345ms), 1234567, 1234567, Kind::Reply});
    EXPECT_EQ(writer.text(), "1234567,2026-12-13T17:20:12.345Z,1234567,1234.567,reply\r\n");
}

// ---- the results behind the samples held ---------------------------------------------------------------

TEST(ResultHistory, KeepsTheNewestInOrderAcrossTheRingsEnd) {
    // Seven results go into room for five, so 1 and 2 are pushed out and 3 to 7 remain.
    ResultHistory history(5);
    for (std::int32_t sequence = 1; sequence <= 7; ++sequence) {
        // Results 3 and 6 time out. The extra microsecond in the others shows that the
        // microseconds themselves are kept: result 4 must give 4001, not 4 ms scaled to 4000.
        history.append(sequence, sequence % 3 == 0
                                     ? PingResult{sequence * 100, ResultCode::TimedOut, -1}
                                     : PingResult{sequence * 100, sequence, sequence * 1000 + 1});
    }
    const auto sequences = [](const std::vector<ResultRow>& rows) {
        std::vector<std::int64_t> taken;
        for (const ResultRow& row : rows) {
            taken.push_back(row.sequence);
        }
        return taken;
    };
    // Asking for fewer than are held takes them from the new end, yet returns them oldest first.
    EXPECT_EQ(sequences(history.newestRows(3, std::nullopt)), (std::vector<std::int64_t>{5, 6, 7}));
    // More than the ring holds: what it holds.
    const std::vector<ResultRow> all = history.newestRows(50, std::nullopt);
    // Stops the test on a mismatch, since the lines below index into the rows: position 0 is
    // result 3, position 1 is 4 and position 3 is 6.
    ASSERT_EQ(sequences(all), (std::vector<std::int64_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(all[0].kind, Kind::Timeout);
    EXPECT_EQ(all[0].runMilliseconds, 300);
    EXPECT_EQ(all[1].rttMicroseconds, 4001);
    EXPECT_EQ(all[3].kind, Kind::Timeout);

    // After clearing, numbering may start again at 1, below the last number seen, and no earlier
    // row may reappear beside the new one.
    history.clear();
    EXPECT_TRUE(history.newestRows(5, std::nullopt).empty());
    history.append(1, PingResult{0, 3, 3000});
    EXPECT_EQ(sequences(history.newestRows(5, std::nullopt)), (std::vector<std::int64_t>{1}));
}

} // namespace
