/*
 * Feeds CSV text to RecordingReader and checks either the recording that comes out or the line
 * number and wording of the refusal. The table-driven part drives the reader in steps, read for
 * each piece of text, then finish, then take, while the later tests hand a whole file to readAll
 * and look at the filled Recording. Two of those write their input with CsvWriter and ResultCsv
 * first, so that writer and reader are held to the same format. Refusals are compared as whole
 * values, so changing a message in the reader means changing it here too.
 */
#include "measure/RecordingReader.h"

#include "measure/CsvWriter.h"
#include "measure/ResultCsv.h"
#include "measure/ResultRow.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using Failure = RecordingReader::Failure;

constexpr const char* Header = "seq,sent_utc,run_ms,rtt_ms,result,host,address\r\n";
// Rows under this header have five fields and no host or address. The cases wrap it in std::string
// before adding a literal, because two character pointers cannot be added.
constexpr const char* OldHeader = "seq,sent_utc,run_ms,rtt_ms,result\r\n";

// A result as read: its send time, its code and its microseconds.
struct Read {
    // Milliseconds since the run's time 0, taken from run_ms and not from sent_utc. It needs 64
    // bits: the longest run accepted below is 2^53 ms.
    std::int64_t sendTime;
    std::int32_t code;
    // A result without a reply has -1 here, since its rtt_ms field is empty.
    std::int32_t rttMicroseconds;
    bool operator==(const Read&) const = default;
    friend void PrintTo(const Read& read, std::ostream* out) {
        *out << "{" << read.sendTime << ", " << read.code << ", " << read.rttMicroseconds << "}";
    }
};

constexpr std::int32_t TimedOut = ResultCode::TimedOut;
constexpr std::int32_t Failed = ResultCode::Failed;

// One input file with its expected outcome. When failure is set, the results stay empty and are
// not compared.
struct FileCase {
    const char* name;
    std::string text;
    // Refused at this line for this reason; else read as these results.
    std::optional<Failure> failure;
    std::vector<Read> results;
    // Prints the name alone, so that a failing case does not spill its whole file text into the
    // test output.
    friend void PrintTo(const FileCase& row, std::ostream* out) { *out << row.name; }
};

// Carries no state of its own. Both tables below, Cases and Hostile, run through its single test.
class RecordingText : public testing::TestWithParam<FileCase> {};

// Whole, and cut into two pieces at every byte: a line split between two reads is read the same.
TEST_P(RecordingText, ReadOrRefusedAtItsLine) {
    const FileCase& file = GetParam();
    // The end is included on purpose: a cut at 0 or at the full size leaves one piece empty, which
    // is the uncut file. It also gives the empty text its one pass.
    for (std::size_t cut = 0; cut <= file.text.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        // A reader keeps its partial line, line count and failure between calls, so each cut needs
        // a new one.
        RecordingReader reader;
        // The && stops at the first refusal: later pieces and finish are then not called, and the
        // failure must already be there to query. finish is needed for what only the end of the
        // file can tell, such as a last row without its line end or a file with no results.
        const bool read = reader.read(std::string_view(file.text).substr(0, cut)) &&
                          reader.read(std::string_view(file.text).substr(cut)) && reader.finish();
        // Compared for each cut, so the line number and message must not depend on how the text
        // was split.
        ASSERT_EQ(reader.failure(), file.failure);
        ASSERT_EQ(read, !file.failure.has_value());
        if (read) {
            // Taken only after a successful finish; for a refused file there is nothing to
            // compare.
            const Recording recording = reader.take();
            std::vector<Read> results;
            for (const RecordedResult& result : recording.results) {
                results.push_back({result.sendTime, result.code, result.rttMicroseconds});
            }
            ASSERT_EQ(results, file.results);
        }
    }
}

// The two columns of time agree: the second row is sent 100 ms after the first by sent_utc as well
// as by run_ms.
const std::string Rows = "1,2026-12-13T17:20:12.345Z,0,0.043,reply,::1,::1\r\n"
                         "2,2026-12-13T17:20:12.445Z,100,,timeout,::1,::1\r\n";
// 0.043 ms is 43 microseconds and rounds to a code of 0 whole milliseconds. The time-out's empty
// rtt_ms becomes -1.
const std::vector<Read> RowsRead = {{0, 0, 43}, {100, TimedOut, -1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingText,
    testing::Values(
        FileCase{"CrLf", Header + Rows, std::nullopt, RowsRead},
        FileCase{"Lf",
                 "seq,sent_utc,run_ms,rtt_ms,result,host,address\n1,,0,0.043,reply,a,b\n2,,100,,failed,a,b\n",
                 std::nullopt,
                 {{0, 0, 43}, {100, Failed, -1}}},
        FileCase{"LastLineWithoutItsEnd",
                 Header + Rows + "3,,250,1.5,reply,::1,::1",
                 std::nullopt,
                 {{0, 0, 43}, {100, TimedOut, -1}, {250, 2, 1500}}},
        FileCase{"ByteOrderMark", "\xEF\xBB\xBF" + (Header + Rows), std::nullopt, RowsRead},
        FileCase{"FiveOriginalColumns",
                 std::string(OldHeader) + "7,,0,1.000,reply\r\n8,,10,,timeout\r\n",
                 std::nullopt,
                 {{0, 1, 1000}, {10, TimedOut, -1}}},
        FileCase{"ColumnsInAnotherOrderAndOneUnknown",
                 "result,note,run_ms,seq,rtt_ms\r\nreply,\"a, b\",5,1,2.000\r\ntimeout,,15,2,\r\n",
                 std::nullopt,
                 {{5, 2, 2000}, {15, TimedOut, -1}}},
        FileCase{"BlankLinesSkipped", Header + ("\r\n" + Rows + "\r\n\r\n"), std::nullopt, RowsRead},
        FileCase{"SameSendTimeTwice",
                 std::string(OldHeader) + "1,,0,,timeout\r\n2,,0,,timeout\r\n",
                 std::nullopt,
                 {{0, TimedOut, -1}, {0, TimedOut, -1}}},
        FileCase{"Empty", "", Failure{1, "the file is empty"}, {}},
        FileCase{"OnlyLineEnds", "\r\n\n", Failure{1, "the file is empty"}, {}},
        FileCase{"HeaderOnly", Header, Failure{2, "no results after the header"}, {}},
        FileCase{"NotARecording", "name,value\r\na,1\r\n", Failure{1, "not a recording: no column seq"}, {}},
        FileCase{"RowsOutOfOrder",
                 std::string(OldHeader) + "1,,0,,timeout\r\n3,,200,,timeout\r\n2,,100,,timeout\r\n",
                 Failure{3, "seq 3 after 1: rows missing"},
                 {}},
        FileCase{"RowsSwapped",
                 std::string(OldHeader) + "2,,0,,timeout\r\n1,,100,,timeout\r\n",
                 Failure{3, "seq 1 after 2: rows out of order"},
                 {}},
        FileCase{"DuplicateSequence",
                 std::string(OldHeader) + "1,,0,,timeout\r\n1,,0,,timeout\r\n",
                 Failure{3, "seq 1 twice"},
                 {}},
        FileCase{"SendTimeGoesBack",
                 std::string(OldHeader) + "1,,100,,timeout\r\n2,,99,,timeout\r\n",
                 Failure{3, "run_ms 99 before the row above's 100"},
                 {}},
        FileCase{
            "HalfARowAtTheEnd", Header + Rows + "3,2", Failure{4, "2 fields where the header has 7"}, {}},
        FileCase{"ReplyWithoutRoundTrip",
                 std::string(OldHeader) + "1,,0,,reply\r\n",
                 Failure{2, "rtt_ms \"\" is not a time in milliseconds"},
                 {}},
        FileCase{"FourDecimals",
                 std::string(OldHeader) + "1,,0,1.2345,reply\r\n",
                 Failure{2, "rtt_ms \"1.2345\" is not a time in milliseconds"},
                 {}},
        FileCase{"DecimalComma",
                 std::string(OldHeader) + "1,,0,\"1,5\",reply\r\n",
                 Failure{2, "rtt_ms \"1,5\" is not a time in milliseconds"},
                 {}},
        FileCase{"RoundTripForATimeout",
                 std::string(OldHeader) + "1,,0,1.000,timeout\r\n",
                 Failure{2, "rtt_ms \"1.000\" for a result without a reply"},
                 {}},
        FileCase{"UnknownResult",
                 std::string(OldHeader) + "1,,0,,lost\r\n",
                 Failure{2, "result \"lost\" is none of reply, timeout, failed"},
                 {}},
        FileCase{"SequenceZero",
                 std::string(OldHeader) + "0,,0,,timeout\r\n",
                 Failure{2, "seq \"0\" is not a number from 1 up"},
                 {}},
        FileCase{"NegativeSendTime",
                 std::string(OldHeader) + "1,,-5,,timeout\r\n",
                 Failure{2, "run_ms \"-5\" is not a number from 0 up"},
                 {}},
        FileCase{"BadWallClock",
                 std::string(OldHeader) + "1,2026-13-01T00:00:00.000Z,0,,timeout\r\n",
                 Failure{2, "sent_utc \"2026-13-01T00:00:00.000Z\" is not a UTC time"},
                 {}},
        FileCase{"PathWithHopsInterleaved",
                 "seq,sent_utc,run_ms,rtt_ms,result,host,address,hop\r\n"
                 "1,,0,0.043,reply,h,198.18.4.2,\r\n"
                 "1,,3,0.010,reply,h,198.18.1.1,1\r\n"
                 "2,,100,0.044,reply,h,198.18.4.2,\r\n"
                 "2,,1003,,timeout,h,,1\r\n",
                 std::nullopt,
                 {{0, 0, 43}, {100, 0, 44}}},
        FileCase{"HopNotANumber",
                 "seq,run_ms,rtt_ms,result,address,hop\r\n1,0,,timeout,,x\r\n",
                 Failure{2, "hop \"x\" is not a number from 1 to 30"},
                 {}},
        FileCase{"HopZero",
                 "seq,run_ms,rtt_ms,result,address,hop\r\n1,0,,timeout,,0\r\n",
                 Failure{2, "hop \"0\" is not a number from 1 to 30"},
                 {}},
        FileCase{"HopBeyondThirty",
                 "seq,run_ms,rtt_ms,result,address,hop\r\n1,0,,timeout,,31\r\n",
                 Failure{2, "hop \"31\" is not a number from 1 to 30"},
                 {}},
        FileCase{"HopAnsweredByAName",
                 "seq,run_ms,rtt_ms,result,address,hop\r\n1,0,1.000,reply,router.example,2\r\n",
                 Failure{2, "address \"router.example\" of a hop is not an IP address"},
                 {}},
        FileCase{"HopRowsOutOfOrder",
                 "seq,run_ms,rtt_ms,result,address,hop\r\n1,0,,timeout,,2\r\n1,5,,timeout,,3\r\n"
                 "3,1000,,timeout,,2\r\n",
                 Failure{4, "seq 3 after 1: rows missing"},
                 {}},
        FileCase{"UnclosedQuote",
                 std::string(OldHeader) + "1,,0,,\"timeout\r\n",
                 Failure{2, "a quoted field without its closing quote"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Times, counts and wall clocks no run could have written are refused at their line, and the
// extremes a run could reach are read: nothing read overflows what holds it later.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RecordingText,
    testing::Values(
        FileCase{"LongestRun",
                 std::string(OldHeader) + "1,,9007199254740992,,timeout\r\n",
                 std::nullopt,
                 {{1LL << 53, TimedOut, -1}}},
        FileCase{"RunLongerThanAnyRun",
                 std::string(OldHeader) + "1,,9007199254740993,,timeout\r\n",
                 Failure{2, "run_ms 9007199254740993 is longer than a run lasts"},
                 {}},
        FileCase{"LargestRunTime",
                 std::string(OldHeader) + "1,,0,,timeout\r\n2,,9223372036854775807,,timeout\r\n",
                 Failure{3, "run_ms 9223372036854775807 is longer than a run lasts"},
                 {}},
        FileCase{"LargestSequence",
                 std::string(OldHeader) + "9223372036854775807,,0,,timeout\r\n",
                 Failure{2, "seq 9223372036854775807 is more requests than a run sends"},
                 {}},
        FileCase{"FirstAndLastMillisecondOfTheYears",
                 std::string(OldHeader) + "1,1970-01-01T00:00:00.000Z,0,,timeout\r\n"
                                          "2,2200-12-31T23:59:59.999Z,7289654399999,,timeout\r\n",
                 std::nullopt,
                 {{0, TimedOut, -1}, {7289654399999, TimedOut, -1}}},
        FileCase{"WallClockBefore1970",
                 std::string(OldHeader) + "1,1969-12-31T23:59:59.999Z,0,,timeout\r\n",
                 Failure{2, "sent_utc \"1969-12-31T23:59:59.999Z\" is not between 1970 and 2200"},
                 {}},
        FileCase{"WallClockBeyondWhatTheSystemClockHolds",
                 std::string(OldHeader) + "1,1677-09-21T00:12:43.145Z,0,,timeout\r\n",
                 Failure{2, "sent_utc \"1677-09-21T00:12:43.145Z\" is not between 1970 and 2200"},
                 {}},
        FileCase{"WallClockAfter2200",
                 std::string(OldHeader) + "1,,0,,timeout\r\n2,2262-04-11T23:47:16.855Z,10,,timeout\r\n",
                 Failure{3, "sent_utc \"2262-04-11T23:47:16.855Z\" is not between 1970 and 2200"},
                 {}},
        FileCase{"RunStartsBefore1970",
                 std::string(OldHeader) + "1,1970-01-01T00:00:01.000Z,5000,,timeout\r\n",
                 Failure{2, "run_ms 5000 goes back before 1970 from sent_utc \"1970-01-01T00:00:01.000Z\""},
                 {}},
        FileCase{"RowWithoutWallClockAfter2200",
                 std::string(OldHeader) + "1,2200-12-31T23:59:59.000Z,0,,timeout\r\n2,,1000,,timeout\r\n",
                 Failure{3, "run_ms 1000 goes beyond 2200 from the first row's sent_utc"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RoundTripCase {
    // Goes into the rtt_ms field unquoted, so it must not contain a comma.
    const char* text;
    // The microseconds read and the whole-ms code, or -1 for a refused round trip.
    std::int32_t microseconds;
    // Whole milliseconds with halves rounded up: 12500 gives 13, 12050 gives 12 and 400 gives 0.
    // Not looked at for a refused round trip.
    std::int32_t code;
};

// A decimal is a decimal however many digits it has, up to the microsecond: a spreadsheet that
// saves the file again drops trailing zeros.
TEST(RecordingReader, ReadsRoundTripsAsDecimals) {
    // The refused ones mark the edges of the format: a fourth decimal, even where rounding could
    // absorb it, a point without digits on both sides, an exponent and a sign.
    const RoundTripCase cases[] = {{"12.5", 12500, 13},  {"12.50", 12500, 13}, {"12.500", 12500, 13},
                                   {"12.05", 12050, 12}, {"0.043", 43, 0},     {"7", 7000, 7},
                                   {"0.4", 400, 0},      {"12.0005", -1, 0},   {"12.", -1, 0},
                                   {".5", -1, 0},        {"1e3", -1, 0},       {"-1.5", -1, 0}};
    for (const RoundTripCase& row : cases) {
        SCOPED_TRACE(row.text);
        // New for each row, so that the count of one result below covers this row alone.
        Recording recording;
        const std::optional<Failure> failure =
            RecordingReader::readAll(std::string(OldHeader) + "1,,0," + row.text + ",reply\r\n", recording);
        if (row.microseconds < 0) {
            EXPECT_EQ(failure,
                      (Failure{2, "rtt_ms \"" + std::string(row.text) + "\" is not a time in milliseconds"}));
            continue;
        }
        ASSERT_EQ(failure, std::nullopt);
        // Must stop the test on failure, since the next lines index the first result.
        ASSERT_EQ(recording.results.size(), 1U);
        EXPECT_EQ(recording.results[0].rttMicroseconds, row.microseconds);
        EXPECT_EQ(recording.results[0].code, row.code);
    }
}

// A line of 64 kB is read; a longer one is refused as soon as it has grown past that, before its
// end comes, so that a file without line ends is never held whole.
TEST(RecordingReader, RefusesALineLongerThan64kB) {
    // The four columns used here and the start of a fifth, whose padded name makes up the length.
    // A column with an unknown name is accepted, so only the length can cause a refusal.
    const std::string header = "seq,run_ms,rtt_ms,result,";
    // The last length accepted and the first one refused.
    for (const std::size_t length : {std::size_t{65536}, std::size_t{65537}}) {
        SCOPED_TRACE(length);
        // The header text is 25 characters, so 65511 x's bring the line to 65536.
        const std::string line = header + std::string(length - header.size(), 'x');
        RecordingReader reader;
        // The line end is not part of the length: 65536 characters and their \n still pass. The
        // row has five fields to match the header, or it would be refused for its field count.
        const bool read = reader.read(line + "\n1,0,,timeout,x\n") && reader.finish();
        // The optional is spelled out because a bare Failure and nullopt have no common type for
        // the conditional.
        EXPECT_EQ(reader.failure(), length > 65536
                                        ? std::optional<Failure>(Failure{1, "a line longer than 64 kB"})
                                        : std::nullopt);
        EXPECT_EQ(read, length <= 65536);
    }
    RecordingReader reader;
    // No line end in it, so the pieces add up to one growing line.
    const std::string kilobyte(1024, '\0');
    int pieces = 0;
    // The bound of 1000 ends the loop should the reader never refuse; otherwise its first refusal
    // does.
    while (pieces < 1000 && reader.read(kilobyte)) {
        ++pieces;
    }
    // 64 pieces of 1024 bytes are exactly 65536 and are accepted; the 65th goes past the limit and
    // is not counted.
    EXPECT_EQ(pieces, 64);
    EXPECT_EQ(reader.failure(), (Failure{1, "a line longer than 64 kB"}));
}

// What the recorder writes comes back as the results the run counted, to the microsecond, with the
// run's host and its wall-clock time 0.
TEST(RecordingReader, ReadsBackWhatTheRecorderWrites) {
    // The file has no column for the code, so it must be worked out again from the microseconds.
    // The values sit at the rounding edges: 500 gives 1, 1499 gives 1, 1500 gives 2, and the
    // largest 32-bit value, 2147483.647 ms, gives 2147484.
    const std::vector<PingResult> counted{{1000, 0, 43},
                                          {1010, 1, 500},
                                          {1020, 1, 1499},
                                          {1025, 2, 1500},
                                          {1030, ResultCode::TimedOut, -1},
                                          {1040, ResultCode::Failed, -1},
                                          {1050, 2147484, 2147483647}};
    // The odd 5 ms show that milliseconds survive the trip. The first result is sent 1000 ms into
    // the run, so time 0 has to be found by going back from its wall clock, not by taking that as
    // it stands.
    const system_clock::time_point timeZero = sys_days(2026y / December / 13) + 10h + 5ms;
    CsvWriter writer;
    ResultCsv::writeRecordingHeader(writer);
    for (std::size_t index = 0; index < counted.size(); ++index) {
        // Sequence numbers run from 41 to 47, as in a recording begun in the middle of a run. The
        // host's quotes and comma force CSV quoting, and the address carries an IPv6 zone.
        ResultCsv::writeRecordingRow(
            writer, ResultRow::from(static_cast<std::int64_t>(index) + 41, counted[index], timeZero),
            {"gate \"west\", 2", "fe80::1%eth0"});
    }
    Recording recording;
    ASSERT_EQ(RecordingReader::readAll(writer.text(), recording), std::nullopt);
    // Checked before the loop, which indexes the results by the positions of the counted ones.
    ASSERT_EQ(recording.results.size(), counted.size());
    for (std::size_t index = 0; index < counted.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(recording.results[index].sendTime, counted[index].sendTime);
        EXPECT_EQ(recording.results[index].code, counted[index].code);
        EXPECT_EQ(recording.results[index].rttMicroseconds, counted[index].rttMicroseconds);
    }
    EXPECT_EQ(recording.firstSequence, 41);
    EXPECT_EQ(recording.host, "gate \"west\", 2");
    EXPECT_EQ(recording.address, "fe80::1%eth0");
    EXPECT_EQ(recording.runTimeZeroUtc, timeZero);
}

// A path's recording: the host's rows and each hop's, interleaved as they were counted; each hop
// comes back as a target of its own, keyed by its hop whoever answered, with the spans of who
// answered its probes (a time-out breaks no span).
TEST(RecordingReader, ReadsAPathsHopsApartFromItsHost) {
    const system_clock::time_point timeZero = sys_days(2027y / January / 4) + 7h;
    // One row to write: no hop marks the host's own row, and an empty address means nobody
    // answered.
    struct Row {
        std::optional<int> hop;
        PingResult result;
        std::string address;
    };
    // Send times rise within a target only: the host's last row, at 200 ms, follows a hop's at
    // 4004 ms. Hop 1 has a time-out between two answers from one router. Hop 2 changes router at
    // its third result, then has one failure without an address and one with.
    const std::vector<Row> rows{
        {std::nullopt, {0, 0, 900}, "198.18.4.2"},
        {1, {3, 0, 100}, "198.18.1.1"},
        {2, {4, 0, 300}, "198.18.2.2"},
        {std::nullopt, {100, 1, 950}, "198.18.4.2"},
        {1, {1003, ResultCode::TimedOut, -1}, ""},
        {2, {1004, 0, 310}, "198.18.2.2"},
        {1, {2003, 0, 120}, "198.18.1.1"},
        {2, {2004, 0, 330}, "198.18.9.2"},
        {2, {3004, ResultCode::Failed, -1}, ""},
        {2, {4004, ResultCode::Failed, -1}, "198.18.9.2"},
        {std::nullopt, {200, ResultCode::TimedOut, -1}, "198.18.4.2"},
    };
    CsvWriter writer;
    // The rows below must be written with the same Columns value, or their field count would not
    // match this header.
    ResultCsv::writeRecordingHeader(writer, ResultCsv::Columns::HostAndHop);
    // Each target counts its own rows. A key seen for the first time starts at 0, so the increment
    // before use numbers its first row 1.
    std::map<std::optional<int>, std::int64_t> sequence;
    for (const Row& row : rows) {
        ResultCsv::writeRecordingRow(writer, ResultRow::from(++sequence[row.hop], row.result, timeZero),
                                     {"far", row.address}, ResultCsv::Columns::HostAndHop, row.hop);
    }
    EXPECT_TRUE(writer.text().starts_with("seq,sent_utc,run_ms,rtt_ms,result,host,address,hop\r\n"))
        << writer.text();
    Recording recording;
    ASSERT_EQ(RecordingReader::readAll(writer.text(), recording), std::nullopt);
    // The recording itself is the host's; the hops are found in otherTargets.
    EXPECT_EQ(recording.hop, std::nullopt);
    EXPECT_EQ(recording.host, "far");
    EXPECT_EQ(recording.address, "198.18.4.2");
    EXPECT_EQ(recording.results.size(), 3U);
    EXPECT_EQ(recording.runTimeZeroUtc, timeZero);
    // Has to hold before the two references below are taken.
    ASSERT_EQ(recording.otherTargets.size(), 2U);
    const Recording& first = recording.otherTargets[0];
    const Recording& second = recording.otherTargets[1];
    EXPECT_EQ(first.hop, 1);
    EXPECT_EQ(second.hop, 2);
    for (const Recording* hop : {&first, &second}) {
        EXPECT_EQ(hop->host, "far");
        EXPECT_EQ(hop->address, "") << "a hop's address is its answerers'";
        EXPECT_EQ(hop->firstSequence, 1);
        EXPECT_EQ(hop->runTimeZeroUtc, timeZero);
    }
    EXPECT_EQ(first.results.size(), 3U);
    EXPECT_EQ(second.results.size(), 5U);
    const IpAddress router1 = IpAddress::fromV4({198, 18, 1, 1});
    const IpAddress router2 = IpAddress::fromV4({198, 18, 2, 2});
    const IpAddress router9 = IpAddress::fromV4({198, 18, 9, 2});
    // One span from result 0 on: the time-out at result 1 does not end it, and result 2 comes from
    // the same router.
    EXPECT_EQ(first.answerers, (std::vector<Recording::Answerer>{{0, router1}}));
    // Each span starts at an index into the hop's results. Router 2 answers 0 and 1, router 9
    // answers 2, the failure without an address opens a span of the empty address at 3, and the
    // failure that names router 9 opens another at 4.
    EXPECT_EQ(second.answerers,
              (std::vector<Recording::Answerer>{{0, router2}, {2, router9}, {3, IpAddress()}, {4, router9}}));
}

// A file with a hop column whose rows have none is a run of hosts, read as without the column.
TEST(RecordingReader, AnEmptyHopIsAHostsRow) {
    Recording recording;
    // Both rows have seq 1 and are still accepted, because their different hosts make them
    // separate targets; for a single target this would be a duplicate.
    ASSERT_EQ(RecordingReader::readAll("seq,run_ms,rtt_ms,result,host,address,hop\n"
                                       "1,0,1.000,reply,a,192.0.2.1,\n1,5,2.000,reply,b,192.0.2.2,\n",
                                       recording),
              std::nullopt);
    EXPECT_EQ(recording.hop, std::nullopt);
    ASSERT_EQ(recording.otherTargets.size(), 1U);
    EXPECT_EQ(recording.otherTargets[0].hop, std::nullopt);
    EXPECT_EQ(recording.otherTargets[0].address, "192.0.2.2");
    // Spans of answerers belong to hops; a host keeps its one address instead.
    EXPECT_TRUE(recording.answerers.empty());
}

} // namespace
