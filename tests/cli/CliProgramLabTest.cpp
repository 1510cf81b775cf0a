// vardelo-cli itself, run as a user runs it, against loopback and the lab host of this test
// process's private network namespace.
#include "tests/cli/CliProcess.h"
#include "tests/lab/fixture/LabAddresses.h"
#include "tests/lab/fixture/LabHost.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Applies to each wait on its own: the interrupt test spends it once on the first results and once
// more on the end of the run.
constexpr auto RunLimit = 30s;

std::vector<std::string> cli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), VARDELO_TEST_CLI_PATH);
    return arguments;
}

struct Finished {
    int status = -1;
    std::string output;
    std::string errors;
};

// For runs that end by themselves, through -n or a refused argument. A run that must be signalled
// needs the CliProcess itself.
Finished runCli(const std::vector<std::string>& arguments) {
    CliProcess process(cli(arguments));
    EXPECT_TRUE(process.started());
    Finished finished;
    finished.status = process.finish(RunLimit);
    finished.output = process.output();
    finished.errors = process.errors();
    return finished;
}

// The seq=K lines of a host (all lines when host is empty), by K, with what each says after it.
std::map<long, std::string> resultLines(const std::string& output, const std::string& host = {}) {
    std::map<long, std::string> lines;
    // With several hosts each line starts with its host: "::1: seq=4 time=0.051 ms" gives "::1", 4
    // and "time=0.051 ms". With one host there is no such prefix and the first group stays empty.
    const std::regex pattern("^(?:(\\S+): )?seq=(\\d+) (.*)$");
    for (const std::string& line : linesOf(output)) {
        std::smatch match;
        if (std::regex_match(line, match, pattern) && (host.empty() || match[1] == host)) {
            // Lines with the same K replace one another, so the size of the map is the number of
            // different seqs and not of lines.
            lines[std::stol(match[2])] = match[3];
        }
    }
    return lines;
}

// Holds only the check for the lab. Each test that needs a LabHost makes it in its body, with its
// own plan, after that check has passed.
class CliProgramLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
};

TEST_F(CliProgramLabTest, TellsEachResultInSendOrderAndSumsUpTheRun) {
    LabHost lab(ReplyPlan()
                    .at(3, {ReplyKind::Drop})
                    .at(5, {ReplyKind::Unreachable})
                    .at(6, {ReplyKind::Echo, 40ms})
                    .at(7, {ReplyKind::TimeExceeded}));
    const Finished run = runCli({"-i", "10", "-n", "8", LabAddresses::Host});
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto lines = resultLines(run.output);
    ASSERT_EQ(lines.size(), 8u) << run.output;
    EXPECT_EQ(lines.at(3), "timed out");
    EXPECT_EQ(lines.at(5), std::string("host unreachable from ") + LabAddresses::Router);
    EXPECT_EQ(lines.at(7), std::string("TTL exceeded from ") + LabAddresses::Router);
    const std::regex reply("time=(\\d+\\.\\d{3}) ms");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines.at(6), match, reply)) << lines.at(6);
    // The lab holds this reply back for 40 ms, so a shorter time would be wrong. The upper bound
    // is wide to leave room for a busy machine.
    EXPECT_GE(std::stod(match[1]), 40.0);
    EXPECT_LT(std::stod(match[1]), 1000.0);
    // These have no entry in the plan and get a plain reply.
    for (const long seq : {1, 2, 4, 8}) {
        EXPECT_TRUE(std::regex_match(lines.at(seq), reply)) << lines.at(seq);
    }
    // In send order: seq=3's time-out and seq=6's late reply come before the replies after them.
    const auto order = linesOf(run.output);
    std::vector<long> told;
    for (const std::string& line : order) {
        if (line.rfind("seq=", 0) == 0) {
            // stol stops at the space after the number, so "seq=3 timed out" gives 3.
            told.push_back(std::stol(line.substr(4)));
        }
    }
    EXPECT_EQ(told, (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_NE(run.output.find(std::string("PING ") + LabAddresses::Host + " (" + LabAddresses::Host + ")"),
              std::string::npos);
    // Eight requests less the dropped one and the two errors leave 5 replies, and 3 of 8 lost is
    // 37.5%. Errors count as failed, apart from the time-out, but both count as loss.
    EXPECT_NE(run.output.find("8 sent, 5 received, 37.5% loss (1 timed out, 2 failed)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("rtt min/avg/max/stddev = "), std::string::npos);
    EXPECT_NE(run.output.find("rtt p50/p95/p99 = "), std::string::npos);
    EXPECT_EQ(run.output.back(), '\n');
}

TEST_F(CliProgramLabTest, TellsAnOutageAsItStartsAndEndsAndInTheSummary) {
    ReplyPlan plan;
    // Fifteen requests, 1.4 s from the first to the last: long enough to be an outage.
    for (std::uint32_t sequence = 10; sequence < 25; ++sequence) {
        // Sequences 10 to 24 fail, so 25 is the first to be answered again.
        plan.at(sequence, {ReplyKind::Unreachable});
    }
    LabHost lab(plan);
    const Finished run = runCli({"-i", "100", "-n", "30", LabAddresses::Host});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string down =
        std::string(LabAddresses::Host) + " is down: host unreachable from " + LabAddresses::Router;
    const auto start = run.output.find(down);
    // The outage is measured from the first lost request to the first answered one: from seq=10 to
    // seq=25 is 15 steps of 100 ms, 1.5 s. Up to the last lost one it would be only 1.4 s.
    const auto back =
        run.output.find(std::string(LabAddresses::Host) + " is back after 1.5 s, 15 requests lost");
    ASSERT_NE(start, std::string::npos) << run.output;
    ASSERT_NE(back, std::string::npos) << run.output;
    EXPECT_LT(start, back);
    // Each told right after the result that made it: a failure at least a second of send times
    // after the first (seq=20, or later where that one went out late), and the first reply.
    const auto lines = linesOf(run.output);
    const auto downLine = std::find(lines.begin(), lines.end(), down);
    // The line before is read next, so the outage's line must not be the first.
    ASSERT_NE(downLine, lines.begin());
    std::smatch failure;
    const std::string& before = *(downLine - 1);
    ASSERT_TRUE(std::regex_match(before, failure, std::regex("seq=(\\d+) host unreachable from .*")))
        << before;
    // seq=20 goes out ten steps of 100 ms after seq=10, a full second later, so no earlier failure
    // may set it off. seq=24 is the last failure of the plan, hence the upper bound.
    EXPECT_GE(std::stol(failure[1]), 20);
    EXPECT_LT(std::stol(failure[1]), 25);
    // Found by a part of its text, since the exact wording was already checked on the whole output
    // above.
    const auto backLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" is back after ") != std::string::npos;
    });
    ASSERT_NE(backLine, lines.begin());
    EXPECT_EQ((backLine - 1)->rfind("seq=25 time=", 0), 0u) << *(backLine - 1);
    // The start and the end were told as two lines, yet the summary counts them as one event.
    EXPECT_NE(run.output.find("1 event:\n  outage at "), std::string::npos) << run.output;
}

// The rows of a recording, each split at its commas (the lab's hosts need no quoting).
std::vector<std::vector<std::string>> recordedRows(const std::filesystem::path& file) {
    // The header stays in as row 0, so the caller can compare the column names and finds result
    // number N in row N.
    std::ifstream in(file);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, ',')) {
            fields.push_back(field);
        }
        // A trailing comma means an empty last field, which getline does not give: "a,b," would
        // otherwise come out as two fields.
        if (!line.empty() && line.back() == ',') {
            fields.emplace_back();
        }
        rows.push_back(fields);
    }
    return rows;
}

TEST_F(CliProgramLabTest, JsonLinesAreValidInSendOrderAndMatchTheRecording) {
    ReplyPlan plan;
    // Sequences 50 to 169 are 120 failures 10 ms apart, about 1.2 s and so long enough to become
    // an outage.
    for (std::uint32_t sequence = 50; sequence < 170; ++sequence) {
        plan.at(sequence, {ReplyKind::Unreachable});
    }
    // A single lost request and a single slow one, both after the outage. Neither may add an event
    // to it.
    plan.at(180, {ReplyKind::Drop}).at(181, {ReplyKind::Echo, 30ms});
    LabHost lab(plan);
    char folder[] = "/tmp/vardelo-cli-json-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path recording = std::filesystem::path(folder) / "run.csv";
    const Finished run =
        runCli({"-j", "-i", "10", "-n", "200", "-o", recording.string(), LabAddresses::Host});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");

    std::vector<nlohmann::json> results;
    std::vector<nlohmann::json> events;
    std::vector<nlohmann::json> summaries;
    const auto lines = linesOf(run.output);
    // linesOf keeps a last line without its end as it stands, so only this check notices that the
    // end is lacking.
    ASSERT_EQ(run.output.back(), '\n');
    for (std::size_t index = 0; index < lines.size(); ++index) {
        SCOPED_TRACE("line " + std::to_string(index + 1) + ": " + lines[index]);
        nlohmann::json object;
        ASSERT_NO_THROW(object = nlohmann::json::parse(lines[index]));
        ASSERT_TRUE(object.is_object());
        EXPECT_EQ(object["version"], 1);
        // Checked before the object is sorted in, so that any line after the summary fails here.
        EXPECT_TRUE(summaries.empty()) << "the summary is the last line";
        // Whatever is neither a result nor an event lands among the summaries, so the count of
        // exactly one below also rules out a line of an unknown type.
        const std::string type = object["type"];
        (type == "result" ? results : type == "event" ? events : summaries).push_back(object);
    }
    ASSERT_EQ(results.size(), 200u);
    ASSERT_EQ(summaries.size(), 1u);

    // Every row of the recording, field by field, is the result line of the same seq.
    const auto rows = recordedRows(recording);
    // The header and one row for each of the 200 requests, which is why the result at index goes
    // with the row at index + 1.
    ASSERT_EQ(rows.size(), 201u);
    // Seven columns and no hop among them: this run does not trace the path, unlike the recording
    // with -t 1, whose rows have a hop field.
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"seq", "sent_utc", "run_ms", "rtt_ms", "result", "host", "address"}));
    for (std::size_t index = 0; index < results.size(); ++index) {
        const nlohmann::json& result = results[index];
        const std::vector<std::string>& row = rows[index + 1];
        SCOPED_TRACE(result.dump());
        ASSERT_EQ(row.size(), 7u);
        // The lines come in send order without gaps, so the seq follows from the position: the
        // first line is 1 and the last is 200.
        EXPECT_EQ(result["seq"], static_cast<int>(index + 1));
        EXPECT_EQ(std::to_string(result["seq"].get<int>()), row[0]);
        EXPECT_EQ(result["sent_utc"], row[1]);
        EXPECT_EQ(std::to_string(result["run_ms"].get<long>()), row[2]);
        if (row[3].empty()) {
            EXPECT_TRUE(result["rtt_ms"].is_null());
        } else {
            // Half of the third decimal, so that rounding on one side passes and a difference of a
            // whole thousandth does not.
            EXPECT_NEAR(result["rtt_ms"].get<double>(), std::stod(row[3]), 0.0005);
        }
        EXPECT_EQ(result["result"], row[4]);
        EXPECT_EQ(result["host"], row[5]);
        EXPECT_EQ(result["address"], row[6]);
        if (index > 0) {
            // Requests go out 10 ms apart, so even in whole milliseconds each must be later than
            // the one before.
            EXPECT_GT(result["run_ms"].get<long>(), results[index - 1]["run_ms"].get<long>());
        }
    }
    // The index is one less than the seq: 49 is seq 50, the first failure, 179 is the dropped 180,
    // and 180 is the slow 181.
    EXPECT_EQ(results[49]["cause"], "host_unreachable");
    EXPECT_EQ(results[49]["reporter"], LabAddresses::Router);
    EXPECT_EQ(results[179]["result"], "timeout");
    EXPECT_EQ(results[179]["cause"], "timeout");
    EXPECT_GE(results[180]["rtt_ms"].get<double>(), 30.0);

    // One outage makes two objects, its start and its end. The lone time-out of seq 180 makes
    // none.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["change"], "start");
    EXPECT_EQ(events[1]["change"], "end");
    for (const nlohmann::json& event : events) {
        EXPECT_EQ(event["kind"], "outage");
        EXPECT_EQ(event["cause"], "host_unreachable");
        // Both objects give the send time of the first lost request, seq 50, as the start, so the
        // end can be matched to its beginning.
        EXPECT_EQ(event["start_run_ms"], results[49]["run_ms"]);
    }
    // Index 169 is seq 170, the first reply after the outage. The event ends there and not at the
    // last failure.
    EXPECT_EQ(events[1]["end_run_ms"], results[169]["run_ms"]);
    EXPECT_EQ(events[1]["lost"], 120);

    const nlohmann::json& figures = summaries[0]["targets"].at(0);
    // The figures add up: 200 sent less 120 failed and 1 timed out leaves 79 received.
    EXPECT_EQ(figures["sent"], 200);
    EXPECT_EQ(figures["received"], 79);
    EXPECT_EQ(figures["failed"], 120);
    EXPECT_EQ(figures["timed_out"], 1);
    EXPECT_EQ(figures["events"], 1);
    std::filesystem::remove_all(folder);
}

// The name becomes the last part of the test's name, so it must be unique among the cases and hold
// only letters, digits and underscores.
struct ExitCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // What standard error says, in part; empty when it says nothing.
    const char* says;
};

// Taking the fixture as a base brings its SetUp along, so each case is skipped where the lab is
// unavailable.
class CliExitStatusTest : public CliProgramLabTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitStatusTest, SaysHowTheRunWent) {
    // Every request to the lab host is dropped, so a reply can come only from loopback. That lets
    // one setup serve the cases with replies and those without.
    ReplyPlan silent(PlannedReply{ReplyKind::Drop});
    LabHost lab(silent);
    const Finished run = runCli(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.output << run.errors;
    // An empty says is a demand and not a missing value: standard error must then stay empty.
    // Otherwise a part of the message is enough.
    if (*GetParam().says != '\0') {
        EXPECT_NE(run.errors.find(GetParam().says), std::string::npos) << run.errors;
    } else {
        EXPECT_EQ(run.errors, "");
    }
}

// Status 0 means that at least one host answered, 1 that the run went through without a reply, and
// 2 that it was refused or could not start. Cases without -n rely on the refusal: accepted by
// mistake, they would run until finish kills them at the limit, and its -1 would fail the case.
// Each string in the braces is one argument, so the space after the comma in SameHostTwice reaches
// the program as part of its host list.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliExitStatusTest,
    ::testing::Values(
        ExitCase{"Replies", {"-i", "10", "-n", "3", "127.0.0.1"}, 0, ""},
        ExitCase{"SomeHostAnswers",
                 {"-i", "10", "-n", "2", std::string("127.0.0.1,") + LabAddresses::Host},
                 0,
                 ""},
        ExitCase{"NoReply", {"-i", "10", "-n", "2", LabAddresses::Host}, 1, ""},
        ExitCase{"OnlyErrors", {"-i", "10", "-n", "2", LabAddresses::UnreachableHost}, 1, ""},
        ExitCase{"UnknownSwitch", {"-x", "1", "127.0.0.1"}, 2, "unknown switch -x"},
        ExitCase{"UpperCaseSwitch", {"-N", "100", "127.0.0.1"}, 2, "unknown switch -N"},
        ExitCase{"ProbeOptionsOnLoopback",
                 {"-i", "10", "-n", "3", "-M", "do", "-T", "3", "-Q", "184", "-I", "127.0.0.1", "127.0.0.1"},
                 0,
                 ""},
        ExitCase{"NoSuchInterface", {"-n", "2", "-I", "nosuch0", "127.0.0.1"}, 2, "has no interface nosuch0"},
        ExitCase{"NoSuchSourceAddress",
                 {"-n", "2", "-I", "198.51.100.77", "127.0.0.1"},
                 2,
                 "Cannot ping from 198.51.100.77: this machine has no such address"},
        ExitCase{"SourceOfTheOtherFamily",
                 {"-n", "2", "-I", "::1", "127.0.0.1"},
                 2,
                 "Cannot ping 127.0.0.1 from ::1: the addresses are not of one family"},
        ExitCase{"SixForAnIpv4Literal", {"-n", "2", "-6", "127.0.0.1"}, 2, "127.0.0.1: cannot resolve"},
        ExitCase{"PortOutOfRange",
                 {"-n", "2", "127.0.0.1:70000"},
                 2,
                 "Cannot ping 127.0.0.1:70000: the port must be a number from 1 to 65535"},
        ExitCase{"TtlOutOfRange", {"-T", "0", "127.0.0.1"}, 2, "switch -T takes a TTL"},
        ExitCase{"FragmentingNeitherDoNorDont", {"-M", "want", "127.0.0.1"}, 2, "switch -M takes do"},
        ExitCase{
            "TypeOfServiceOutOfRange", {"-Q", "256", "127.0.0.1"}, 2, "switch -Q takes a type of service"},
        ExitCase{"SourceWithoutValue", {"127.0.0.1", "-I"}, 2, "switch -I needs a value"},
        ExitCase{"SwitchWithoutValue", {"127.0.0.1", "-n"}, 2, "switch -n needs a value"},
        ExitCase{"NotANumber", {"-i", "fast", "127.0.0.1"}, 2, "switch -i takes an interval"},
        ExitCase{"NoHost", {"-n", "3"}, 2, "no host given"},
        ExitCase{"EmptyEntry", {"127.0.0.1,,::1"}, 2, "has an empty entry"},
        ExitCase{"TrailingComma", {"127.0.0.1,"}, 2, "has an empty entry"},
        ExitCase{"TwoHostArguments", {"127.0.0.1", "::1"}, 2, "separated by commas"},
        ExitCase{"TraceOfSeveralHosts",
                 {"-t", "1", "127.0.0.1,::1"},
                 2,
                 "switch -t 1 traces the path to one host"},
        ExitCase{"TraceNeitherOneNorZero", {"-t", "yes", "127.0.0.1"}, 2, "switch -t takes 1"},
        ExitCase{"TraceOff", {"-t", "0", "-i", "10", "-n", "3", "127.0.0.1"}, 0, ""},
        ExitCase{"PathMtuWatchOnLoopback", {"-i", "10", "-n", "3", "-P", "1", "127.0.0.1"}, 0, ""},
        ExitCase{"PathMtuWatchNeitherOneNorZero", {"-P", "yes", "127.0.0.1"}, 2, "switch -P takes 1"},
        ExitCase{"MetricsAddressNotNumeric",
                 {"--metrics", "localhost:9374", "127.0.0.1"},
                 2,
                 "cannot listen on localhost"},
        ExitCase{"MetricsPortOutOfRange", {"--metrics", "70000", "127.0.0.1"}, 2, "[ADDRESS:]PORT"},
        ExitCase{"SameHostTwice", {"127.0.0.1, 127.0.0.1"}, 2, "names 127.0.0.1 twice"},
        ExitCase{
            "UnknownName", {"-n", "2", "no-such-host.invalid"}, 2, "no-such-host.invalid: cannot resolve"},
        ExitCase{"UnwritableRecording",
                 {"-n", "2", "-o", "/proc/no-such/file.csv", "127.0.0.1"},
                 2,
                 "/proc/no-such/file.csv"},
        ExitCase{"ProgramThatCannotRun",
                 {"-n", "2", "-e", "/no/such/program", "127.0.0.1"},
                 2,
                 "/no/such/program"}),
    [](const auto& info) { return std::string(info.param.name); });

// A name with an address of each family goes where -4 and -6 say, and the probes carry the TTL
// of -T, as the lab host reads them.
TEST_F(CliProgramLabTest, FamilyAndTtlSwitchesReachTheWire) {
    LabHost lab;
    for (const auto& [family, address] :
         {std::pair{"-4", LabAddresses::Host}, std::pair{"-6", LabAddresses::Host6}}) {
        SCOPED_TRACE(family);
        // One lab serves both rounds and its list of requests keeps growing, so the second round
        // must look only at what came after this count.
        const std::size_t before = lab.responder().requests().size();
        const Finished run =
            runCli({"-j", "-i", "10", "-n", "3", family, "-T", "7", LabAddresses::HostNameBoth});
        ASSERT_EQ(run.status, 0) << run.errors;
        int results = 0;
        for (const std::string& line : linesOf(run.output)) {
            const nlohmann::json object = nlohmann::json::parse(line);
            if (object["type"] == "result") {
                EXPECT_EQ(object["address"], address);
                ++results;
            }
        }
        // Counted because the check of the address sits inside the branch for results: a run that
        // told none would otherwise pass it unseen.
        EXPECT_EQ(results, 3);
        const std::vector<ReceivedRequest> requests = lab.responder().requests();
        ASSERT_GE(requests.size(), before + 3);
        for (std::size_t index = before; index < requests.size(); ++index) {
            // The results above are what the program says of itself; this is what arrived. Both
            // must name the address of the chosen family.
            EXPECT_EQ(requests[index].destinationText, address);
            // The TTL is read on arrival and still has the value that was sent, so nothing on the
            // way may forward the packet and lower it.
            EXPECT_EQ(requests[index].ttl, 7);
        }
    }
}

TEST_F(CliProgramLabTest, AnInterruptEndsTheRunWithItsSummaryAndWholeLines) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        // Without -n the run has no end of its own, so only the signal can bring it about.
        CliProcess process(cli({"-i", "10", "127.0.0.1,::1"}));
        ASSERT_TRUE(process.started());
        // Both hosts' lines share the map and its keys, so 20 entries mean twenty different seqs
        // and not twenty lines.
        ASSERT_TRUE(process.waitForOutput(
            [](const std::string& output) { return resultLines(output).size() >= 20; }, RunLimit))
            << "20 results before the interrupt; got: " << process.output() << process.errors();
        process.signal(signal);
        // finish returns -1 for a process that died of a signal, so 0 shows that the program
        // caught it and ended by itself.
        ASSERT_EQ(process.finish(RunLimit), 0) << process.errors();
        const std::string& output = process.output();
        ASSERT_EQ(output.back(), '\n');
        for (const char* host : {"127.0.0.1", "::1"}) {
            const auto lines = resultLines(output, host);
            ASSERT_FALSE(lines.empty());
            // Every result told, none twice, none cut, and the summary counts exactly those.
            EXPECT_EQ(lines.begin()->first, 1);
            // The keys start at 1 and are all different, so the last equals the count only if none
            // is missing: 1 to 23 without 7 would be 22 entries ending in 23.
            EXPECT_EQ(lines.rbegin()->first, static_cast<long>(lines.size()));
            const std::string counted = std::to_string(lines.size()) + " sent, " +
                                        std::to_string(lines.size()) + " received, 0.0% loss";
            // The figures must follow straight after this host's heading, so the other host's
            // summary cannot stand in for them. Equal numbers sent and received also mean that a
            // request still open at the signal is not counted as lost.
            const auto summary = output.find(std::string("--- ") + host + " (" + host + ") ---\n" + counted);
            EXPECT_NE(summary, std::string::npos)
                << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
        }
    }
}

} // namespace
