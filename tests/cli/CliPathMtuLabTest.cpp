// vardelo-cli watching the path MTU across a 1400-byte link between two real Linux routers
// (RouterChain): a line (or a JSON object) when the MTU is first found, and the MTU in the summary.
#include "tests/cli/CliProcess.h"
#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/RouterChain.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using namespace std::chrono_literals;

// A status of -1 is also what finish returns for a process that was killed or did not end in time,
// so it never passes for an exit status of the program.
struct Finished {
    int status = -1;
    std::string output;
    std::string errors;
};

// The results are copied out because the CliProcess, which owns both texts, is gone when this
// returns. The longest run here sends for about 4 s, well within the 30 s.
Finished runCli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), VARDELO_TEST_CLI_PATH);
    CliProcess process(arguments);
    EXPECT_TRUE(process.started());
    Finished finished;
    finished.status = process.finish(30s);
    finished.output = process.output();
    finished.errors = process.errors();
    return finished;
}

class CliPathMtuLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = LabNetwork::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        LabNetwork::allowSocketPath(LabNetwork::SocketPath::Datagram);
        chain = std::make_unique<RouterChain>(2);
        // Both ends of the link between the routers are narrowed. Towards the host it is router 1
        // that meets a packet too large for the link, which is why the tests expect it as the
        // reporter.
        chain->run(1, "ip link set chain1a mtu 1400");
        chain->run(2, "ip link set chain1b mtu 1400");
    }
    std::unique_ptr<RouterChain> chain;
};

// 80 requests at 50 ms: the first measurement, two probes, is over long before the run.
TEST_F(CliPathMtuLabTest, TellsTheMtuWhenFoundAndInTheSummary) {
    const std::string host = chain->host();
    // The same words are looked for twice: behind the host's name while the run goes on, and alone
    // on a line in the summary.
    const std::string found = "path MTU 1400, reported by " + chain->router(1);
    const Finished run = runCli({"-P", "1", "-i", "50", "-n", "80", host});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::vector<std::string> lines = linesOf(run.output);
    const auto told = std::find(lines.begin(), lines.end(), host + ": " + found);
    ASSERT_NE(told, lines.end()) << run.output;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), host + ": " + found), 1);
    // The searches below start at this heading, so nothing printed during the run can pass for a
    // part of the summary.
    const auto summary = std::find(lines.begin(), lines.end(), "--- " + host + " (" + host + ") ---");
    ASSERT_NE(summary, lines.end()) << run.output;
    // Both are iterators into the same vector, so the smaller one is the earlier line: the MTU was
    // told before the summary began.
    EXPECT_LT(told, summary);
    EXPECT_NE(std::find(summary, lines.end(), found), lines.end()) << "the MTU in the summary\n"
                                                                   << run.output;
    EXPECT_NE(std::find(summary, lines.end(), "80 sent, 80 received, 0.0% loss (0 timed out, 0 failed)"),
              lines.end())
        << "the run's own requests, and only they, counted\n"
        << run.output;
    // Finding the MTU for the first time is told but does not count as an event.
    EXPECT_NE(std::find(summary, lines.end(), "0 events"), lines.end()) << run.output;
}

// The same run as in the test above, told as JSON. Each line is sorted by its type, and one that
// is neither path_mtu nor summary must be a result.
TEST_F(CliPathMtuLabTest, JsonLinesTellTheMtuAsAnObjectOfItsOwn) {
    const std::string host = chain->host();
    const Finished run = runCli({"-j", "-P", "1", "-i", "50", "-n", "80", host});
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<nlohmann::json> found;
    nlohmann::json summary;
    int results = 0;
    for (const std::string& line : linesOf(run.output)) {
        SCOPED_TRACE(line);
        nlohmann::json object;
        ASSERT_NO_THROW(object = nlohmann::json::parse(line));
        const std::string type = object["type"];
        if (type == "path_mtu") {
            found.push_back(object);
        } else if (type == "summary") {
            summary = object;
        } else {
            EXPECT_EQ(type, "result");
            ++results;
        }
    }
    // The probes that measure the MTU get no result lines of their own, so the count stays at the
    // 80 requests asked for.
    EXPECT_EQ(results, 80);
    ASSERT_EQ(found.size(), 1u) << run.output;
    EXPECT_EQ(found[0]["version"], 1);
    EXPECT_EQ(found[0]["mtu"], 1400);
    // The router reported the limit, so the large packets did not vanish without a word.
    EXPECT_EQ(found[0]["black_hole"], false);
    EXPECT_EQ(found[0]["reporter"], chain->router(1));
    EXPECT_EQ(found[0]["host"], host);
    EXPECT_EQ(found[0]["address"], host);
    ASSERT_TRUE(summary.is_object()) << run.output;
    ASSERT_EQ(summary["targets"].size(), 1u);
    EXPECT_EQ(summary["targets"][0]["path_mtu"], 1400);
    EXPECT_EQ(summary["targets"][0]["black_hole"], false);
    EXPECT_EQ(summary["targets"][0]["received"], 80);
}

// The link is as narrow as in the other tests, so there is an MTU to tell. Its absence from the
// whole output, keys included, comes from leaving out -P.
TEST_F(CliPathMtuLabTest, WithoutTheSwitchNothingOfTheMtuIsTold) {
    const Finished run = runCli({"-j", "-i", "50", "-n", "20", chain->host()});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output.find("mtu"), std::string::npos) << run.output;
}

} // namespace
