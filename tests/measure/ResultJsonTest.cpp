/*
 * Checks the JSON text that ResultJson appends to a string by parsing it back with nlohmann::json
 * and comparing what a reader would see. Strings are tested first on their own, including bytes
 * that are not valid UTF-8. Whole result lines follow, then the hop and address fields that result
 * lines and summary figures must present alike. Malformed output fails a test too, because parse
 * throws on it.
 */
#include "measure/ResultJson.h"

#include "measure/RoundTripStatistics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct StringCase {
    const char* name;
    std::string value;
    // What a JSON reader gets back.
    std::string read;
};

class ResultJsonStringTest : public ::testing::TestWithParam<StringCase> {};

// A host is told as typed, whatever it holds: the line must stay one valid JSON object.
TEST_P(ResultJsonStringTest, ReadsBackAsOneString) {
    std::string text;
    ResultJson::appendString(text, GetParam().value);
    // A line end in the value must come out as an escape, backslash and n; a raw one would split
    // the object over two lines.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const nlohmann::json read = nlohmann::json::parse(text);
    EXPECT_EQ(read.get<std::string>(), GetParam().read) << text;
}

// Each byte that is not part of valid UTF-8 reads back as its own U+FFFD (ef bf bd): the cut
// sequence e2 82 gives two, the three surrogate bytes give three. The c of the Utf8 case is
// spelled \x63 because a plain c is a hex digit and would be taken into the escape before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultJsonStringTest,
    ::testing::Values(StringCase{"Plain", "gw.example", "gw.example"},
                      StringCase{"QuoteAndBackslash", "a\"b\\c", "a\"b\\c"},
                      StringCase{"LineEndsAndControls", "a\nb\r\t\x01\x7f", "a\nb\r\t\x01\x7f"},
                      StringCase{"Utf8", "b\xc3\xbc\x63her.example", "b\xc3\xbc\x63her.example"},
                      StringCase{"FourByteUtf8", "\xf0\x9f\x90\x8d", "\xf0\x9f\x90\x8d"},
                      StringCase{"LoneContinuationByte", "a\x80z", "a\xef\xbf\xbdz"},
                      StringCase{"CutSequence", "a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},
                      StringCase{"OverlongSlash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
                      StringCase{"Surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResultJsonTest, AResultCarriesTheRecordingsColumnsAndItsCause) {
    PingResult failed(1500, ResultCode::Failed, -1, FailureCause::HostUnreachable,
                      IpAddress::fromV4({192, 0, 2, 1}));
    // 1,800,000,000 s after the epoch is 2027-01-15 08:00:00 UTC, so the send time of 1500 ms must
    // read 08:00:01.500.
    const auto zero = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'800'000'000'000));
    std::string line;
    ResultJson::appendResult(line, ResultRow::from(7, failed, zero), failed, "gw", "192.0.2.9");
    // The code holds 20 and the round trip 20193 microseconds; rtt_ms must be 20.193, so it has to
    // come from the microseconds.
    PingResult reply(1510, 20, 20193);
    ResultJson::appendResult(line, ResultRow::from(8, reply, zero), reply, "gw", "192.0.2.9");
    ASSERT_EQ(line.back(), '\n');
    const auto end = line.find('\n');
    const nlohmann::json first = nlohmann::json::parse(line.substr(0, end));
    // The rest still ends in a line end, which the parser skips as white space; a third object
    // there would make it throw.
    const nlohmann::json second = nlohmann::json::parse(line.substr(end + 1));
    EXPECT_EQ(first["version"], ResultJson::Version);
    EXPECT_EQ(first["seq"], 7);
    EXPECT_EQ(first["sent_utc"], "2027-01-15T08:00:01.500Z");
    EXPECT_EQ(first["run_ms"], 1500);
    EXPECT_TRUE(first["rtt_ms"].is_null());
    EXPECT_EQ(first["result"], "failed");
    EXPECT_EQ(first["cause"], "host_unreachable");
    EXPECT_EQ(first["reporter"], "192.0.2.1");
    EXPECT_EQ(first["host"], "gw");
    EXPECT_EQ(first["address"], "192.0.2.9");
    EXPECT_EQ(second["result"], "reply");
    EXPECT_DOUBLE_EQ(second["rtt_ms"].get<double>(), 20.193);
    EXPECT_TRUE(second["cause"].is_null());
    EXPECT_TRUE(second["reporter"].is_null());
}

// A traced path's objects say where they belong: null on the host's own, the TTL on a hop's, whose
// address is whoever answered, null when nobody did. A plain run's have no hop at all.
TEST(ResultJsonTest, APathsResultsCarryTheirHop) {
    const PingResult answered(100, 3, 2500);
    const PingResult silent(200, ResultCode::TimedOut, -1);
    const struct {
        const char* name;
        const PingResult& result;
        std::string address;
        // Three states: no value leaves the key out, an empty HopField writes null, and a filled
        // one writes its number.
        std::optional<ResultJson::HopField> hop;
        nlohmann::json expectedHop;
        nlohmann::json expectedAddress;
    } rows[] = {
        {"plain run", answered, "192.0.2.9", std::nullopt, nlohmann::json(), "192.0.2.9"},
        {"host of a path", answered, "192.0.2.9", ResultJson::HopField{}, nullptr, "192.0.2.9"},
        {"hop that answered", answered, "198.18.1.2", ResultJson::HopField{2}, 2, "198.18.1.2"},
        {"hop nobody answered", silent, "", ResultJson::HopField{4}, 4, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string line;
        ResultJson::appendResult(line, ResultRow::from(1, row.result, std::nullopt), row.result, "gw",
                                 row.address, row.hop);
        const nlohmann::json object = nlohmann::json::parse(line);
        EXPECT_EQ(object.contains("hop"), row.hop.has_value());
        // Reading a missing key from a const json object is undefined, so the value is compared
        // only where the key is expected.
        if (row.hop) {
            EXPECT_EQ(object["hop"], row.expectedHop);
        }
        EXPECT_EQ(object["address"], row.expectedAddress);
        std::string figures;
        ResultJson::appendFigures(figures, RoundTripStatistics(), 0, "gw", row.address, row.hop);
        const nlohmann::json summary = nlohmann::json::parse(figures);
        EXPECT_EQ(summary.contains("hop"), row.hop.has_value());
        EXPECT_EQ(summary["address"], row.expectedAddress);
    }
}

} // namespace
