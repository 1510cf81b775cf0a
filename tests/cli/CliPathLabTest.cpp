// vardelo-cli -t 1 through two real Linux routers (RouterChain): each hop's answer told with the
// hop's TTL and whoever answered, the JSON lines equal to the recording's rows, host and hops
// alike, the metrics' hop label, and the summary per hop. The hops are probed once a second, within
// what each router's limit on its errors lets through.
#include "tests/cli/CliProcess.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;

// The CLI is told to serve its metrics here and metricsText fetches from here, so both ends take
// the one constant.
constexpr const char* MetricsAddress = "127.0.0.1:9376";
// Bounds each wait on its own, not the whole test: waitForOutput and the finish after it each get
// the full limit.
constexpr auto RunLimit = 60s;

// The program's path goes first because CliProcess starts arguments[0] as it stands, without a
// search through PATH.
std::vector<std::string> cli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), VARDELO_TEST_CLI_PATH);
    return arguments;
}

// A recording's rows as maps from its header's names to the fields (the lab needs no quoting).
std::vector<std::map<std::string, std::string>> recordedRows(const std::filesystem::path& file) {
    std::ifstream in(file);
    // getline takes off only the '\n', so a line ending in "\r\n" still carries the '\r', which
    // would otherwise stick to the last field or the last header name.
    const auto split = [](std::string line) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, ',')) {
            fields.push_back(field);
        }
        // getline gives no field after a trailing comma: "7,reply," yields two fields, and the
        // empty third is added here so that the count matches the header's.
        if (!line.empty() && line.back() == ',') {
            fields.emplace_back();
        }
        return fields;
    };
    std::string line;
    // The header gives the keys of every row's map. A file that cannot be opened leaves the header
    // empty and gives no rows, which the caller sees when it compares counts.
    std::getline(in, line);
    const std::vector<std::string> header = split(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = split(line);
        EXPECT_EQ(fields.size(), header.size()) << line;
        std::map<std::string, std::string> row;
        // EXPECT_EQ reports a row of the wrong length but goes on, so the loop stops at the
        // shorter of the two and never reads past either.
        for (std::size_t index = 0; index < std::min(fields.size(), header.size()); ++index) {
            row[header[index]] = fields[index];
        }
        rows.push_back(row);
    }
    return rows;
}

// curl's own limit of 5 s lies below the 10 s of finish, so a silent endpoint ends as curl's error
// and not as a killed process. The text is there only after finish, which does the reading.
std::string metricsText() {
    CliProcess curl(
        {"/usr/bin/curl", "-s", "--max-time", "5", std::string("http://") + MetricsAddress + "/metrics"});
    EXPECT_EQ(curl.finish(10s), 0) << "no answer at " << MetricsAddress;
    return curl.output();
}

class CliPathLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test's body from running, so no body ever sees a null
        // chain.
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        chain = std::make_unique<RouterChain>(2);
    }

    // Built in SetUp and not as a plain member, so that nothing is set up where the lab is
    // unavailable. Each test gets a chain of its own, and what one changes in it does not reach
    // the next.
    std::unique_ptr<RouterChain> chain;
};

// Hop 1 and 2 are the routers, hop 3 the host: the path ends there.
TEST_F(CliPathLabTest, JsonLinesOfAPathAreItsRecordingAndTheMetricsNameItsHops) {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/vardelo-cli-path-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path recording = std::filesystem::path(folder) / "path.csv";
    const std::string host = chain->host();
    // Fifty requests 100 ms apart take 4.9 s to send. With a round of hop probes each second that
    // makes about five rounds, of which the checks below ask for two answers per hop.
    CliProcess process(cli({"-t", "1", "-j", "-i", "100", "-n", "50", "-o", recording.string(), "--metrics",
                            MetricsAddress, host}));
    ASSERT_TRUE(process.started());
    // Hop 1's second answer comes a round after the first, by when the hops beyond the host are gone.
    ASSERT_TRUE(process.waitForOutput(
        [](const std::string& output) {
            // [^\n]* keeps the match within one JSON line, and the closing brace after the 1 keeps
            // hop 10 or 12 from passing for hop 1.
            return std::regex_search(output, std::regex("\"seq\":2,[^\\n]*\"hop\":1\\}"));
        },
        RunLimit))
        << process.output();
    // Fetched before finish, since the metrics can be read only while the process runs. About one
    // of its five seconds has gone by now.
    const std::string metrics = metricsText();
    for (int hop = 1; hop <= 3; ++hop) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        // The address label is the host's for the routers' hops as well: the series names the
        // target of the probes, and only the hop label tells them apart.
        const std::regex replies("vardelo_replies_total\\{host=\"" + host + "\",address=\"" + host +
                                 "\",hop=\"" + std::to_string(hop) + "\"\\} ([0-9]+)");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(metrics, match, replies)) << metrics;
        EXPECT_GE(std::stol(match[1]), 1);
    }
    EXPECT_EQ(metrics.find("hop=\"4\""), std::string::npos) << "a hop beyond the host is still shown";
    // The brace straight after the address is what shows that no further label follows.
    EXPECT_NE(metrics.find("vardelo_requests_total{host=\"" + host + "\",address=\"" + host + "\"} "),
              std::string::npos)
        << "the host's own series has no hop label";
    ASSERT_EQ(process.finish(RunLimit), 0) << process.errors();

    // Results by hop (0: the host) and seq.
    std::map<std::pair<int, long>, nlohmann::json> results;
    nlohmann::json summary;
    for (const std::string& line : linesOf(process.output())) {
        SCOPED_TRACE(line);
        nlohmann::json object;
        ASSERT_NO_THROW(object = nlohmann::json::parse(line));
        // summary stays null until the summary line is parsed, so any line after it fails here, a
        // second summary included.
        ASSERT_TRUE(summary.is_null()) << "the summary is the last line";
        if (object["type"] == "summary") {
            summary = object;
        } else if (object["type"] == "result") {
            ASSERT_TRUE(object.contains("hop"));
            // TTLs start at 1, so 0 is free to stand for the host's own results, whose hop is
            // null.
            const int hop = object["hop"].is_null() ? 0 : object["hop"].get<int>();
            // emplace leaves an existing entry alone and returns false, which is how a hop and seq
            // told twice shows.
            EXPECT_TRUE(results.emplace(std::pair(hop, object["seq"].get<long>()), object).second) << "twice";
        }
    }
    // Only the host's results have a fixed count. How many probes each hop gets depends on when
    // the rounds fall, so those are held against the recording alone.
    for (long seq = 1; seq <= 50; ++seq) {
        EXPECT_TRUE(results.count({0, seq})) << "host seq " << seq;
    }

    // Row for row: every recorded row is the result line of its hop and seq, and there is no other.
    const auto rows = recordedRows(recording);
    // The loop below finds a result line for each row. The equal counts cover the other direction,
    // a result line that was never recorded.
    EXPECT_EQ(rows.size(), results.size());
    std::map<int, int> answeredBy;
    for (const auto& row : rows) {
        const int hop = row.at("hop").empty() ? 0 : std::stoi(row.at("hop"));
        const auto found = results.find({hop, std::stol(row.at("seq"))});
        ASSERT_NE(found, results.end()) << "hop " << hop << " seq " << row.at("seq");
        const nlohmann::json& result = found->second;
        SCOPED_TRACE(result.dump());
        EXPECT_EQ(result["sent_utc"], row.at("sent_utc"));
        // Compared as text, so the recording must also write the number in the same plain form.
        EXPECT_EQ(std::to_string(result["run_ms"].get<long>()), row.at("run_ms"));
        if (row.at("rtt_ms").empty()) {
            EXPECT_TRUE(result["rtt_ms"].is_null());
        } else {
            // Half of the third decimal: 12.3456 in one and 12.346 in the other differ by 0.0004
            // and pass, while a difference of a whole thousandth does not.
            EXPECT_NEAR(result["rtt_ms"].get<double>(), std::stod(row.at("rtt_ms")), 0.0005);
        }
        EXPECT_EQ(result["result"], row.at("result"));
        EXPECT_EQ(result["host"], row.at("host"));
        if (row.at("address").empty()) {
            EXPECT_TRUE(result["address"].is_null());
        } else {
            EXPECT_EQ(result["address"], row.at("address"));
        }
        // Probes with a TTL above 3 can go out before the path's end is known. Their rows must
        // match their result lines too, but who answered is checked only for the three hops of the
        // path.
        if (hop > 0 && hop <= 3 && row.at("result") == "reply") {
            const std::string expected = hop == 3 ? host : chain->router(hop);
            EXPECT_EQ(row.at("address"), expected);
            ++answeredBy[hop];
        }
    }
    for (int hop = 1; hop <= 3; ++hop) {
        // operator[] makes a zero for a hop that never answered, so such a hop fails the
        // comparison and does not throw.
        EXPECT_GE(answeredBy[hop], 2) << "answers of hop " << hop;
    }

    ASSERT_TRUE(summary.is_object());
    const nlohmann::json& targets = summary["targets"];
    // The host comes first and hops 1 to 3 follow, so a hop's number is also its index in the
    // array below.
    ASSERT_EQ(targets.size(), 4u) << summary.dump();
    EXPECT_TRUE(targets[0]["hop"].is_null());
    EXPECT_EQ(targets[0]["sent"], 50);
    for (int hop = 1; hop <= 3; ++hop) {
        EXPECT_EQ(targets[hop]["hop"], hop);
        EXPECT_EQ(targets[hop]["address"], hop == 3 ? host : chain->router(hop));
        EXPECT_GE(targets[hop]["received"].get<int>(), 2);
    }
    // A failed ASSERT returns before this line, so the recording of such a run stays in its folder
    // under /tmp.
    std::filesystem::remove_all(folder);
}

// Twenty-five requests 100 ms apart take 2.4 s, so hop rounds near 0, 1 and 2 s fit in, and two
// answers per router leave room for one lost.
TEST_F(CliPathLabTest, LinesOfAPathNameEachHopAndWhoAnswered) {
    const std::string host = chain->host();
    CliProcess process(cli({"-t", "1", "-i", "100", "-n", "25", host}));
    ASSERT_TRUE(process.started());
    ASSERT_EQ(process.finish(RunLimit), 0) << process.errors();
    const auto lines = linesOf(process.output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              "PING " + host + " (" + host + "): 32 bytes every 100 ms, each hop of its path every 1000 ms");
    std::map<int, int> hopLines;
    long hostSeq = 0;
    // Matches only a hop that answered. A hop's line of any other kind fits neither branch below,
    // since it starts with "hop=" and not with "seq=".
    const std::regex hopLine("hop=([0-9]+) seq=[0-9]+ ([0-9.]+) time=[0-9]+\\.[0-9]{3} ms");
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, hopLine)) {
            const int hop = std::stoi(match[1]);
            // A probe with a TTL of 3 or more reaches the host, which then answers it itself. Only
            // hops 1 and 2 may be looked up as routers.
            EXPECT_EQ(match[2], hop >= 3 ? host : chain->router(hop)) << line;
            ++hopLines[hop];
        } else if (line.rfind("seq=", 0) == 0) {
            // The counter moves with each line of the host, so the lines must run seq=1, seq=2 and
            // so on without a gap, each with a time. A time-out among them fails too.
            EXPECT_EQ(line.rfind("seq=" + std::to_string(++hostSeq) + " time=", 0), 0u) << line;
        }
    }
    EXPECT_EQ(hostSeq, 25);
    EXPECT_GE(hopLines[1], 2);
    EXPECT_GE(hopLines[2], 2);
    const std::string& output = process.output();
    for (int hop = 1; hop <= 2; ++hop) {
        // The heading includes its newline, so the text after it begins with the line of figures
        // that is checked next.
        const std::string heading = "--- hop " + std::to_string(hop) + " (" + chain->router(hop) + ") ---\n";
        const auto at = output.find(heading);
        ASSERT_NE(at, std::string::npos) << output;
        EXPECT_TRUE(std::regex_search(output.substr(at + heading.size()),
                                      std::regex("^[0-9]+ sent, [0-9]+ received, [0-9.]+% loss")))
            << output.substr(at);
    }
    EXPECT_NE(output.find("--- hop 3 (" + host + ") ---\n"), std::string::npos) << output;
}

// The routers answer their hops, the host nothing: no reply came from the host, whatever the
// hops heard.
TEST_F(CliPathLabTest, HopsThatAnswerAreNoReplyOfTheHost) {
    // Behind two routers the host is number 3. The setting silences only its echo replies; the
    // routers' errors for expired TTLs come from elsewhere and go on.
    chain->run(3, "sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
    CliProcess process(cli({"-t", "1", "-i", "100", "-n", "10", chain->host()}));
    ASSERT_TRUE(process.started());
    // Status 1 is a run that went through without a reply from the host. If hop answers counted as
    // replies it would be 0.
    EXPECT_EQ(process.finish(RunLimit), 1) << process.output() << process.errors();
    EXPECT_NE(process.output().find("hop=1 seq=1 " + chain->router(1) + " time="), std::string::npos)
        << process.output();
    // All ten requests are time-outs and none failed, so the routers' TTL errors for the hop
    // probes are not booked against the host's requests.
    EXPECT_NE(process.output().find("10 sent, 0 received, 100.0% loss (10 timed out, 0 failed)"),
              std::string::npos)
        << process.output();
}

// A name that does not resolve: the run ends at once with the reason said once, and its hops,
// which never sent, are in no summary.
TEST_F(CliPathLabTest, APathToANameThatDoesNotResolveEndsWithoutHops) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON lines" : "lines");
        std::vector<std::string> arguments = {"-t", "1", "-n", "2", "no-such-host.invalid"};
        if (json) {
            arguments.insert(arguments.begin(), "-j");
        }
        CliProcess process(cli(arguments));
        ASSERT_TRUE(process.started());
        EXPECT_EQ(process.finish(RunLimit), 2);
        // The whole of standard error is compared, so a second message, for a hop for instance,
        // would fail here.
        EXPECT_EQ(process.errors(),
                  "vardelo-cli: no-such-host.invalid: cannot resolve the name to an address\n");
        const std::string& output = process.output();
        // Text: no hop at all; JSON: the host's own "hop":null and nothing else.
        const auto hop = output.find(json ? "\"hop\":" : "hop");
        if (json) {
            ASSERT_NE(hop, std::string::npos) << output;
            // Ten characters are exactly "hop":null, six for the key with its colon and four for
            // the value.
            EXPECT_EQ(output.substr(hop, 10), "\"hop\":null") << output;
            // The search starts one past the first find, so any hit is a second hop key.
            EXPECT_EQ(output.find("\"hop\":", hop + 1), std::string::npos) << output;
        } else {
            EXPECT_EQ(hop, std::string::npos) << output;
        }
    }
}

} // namespace
