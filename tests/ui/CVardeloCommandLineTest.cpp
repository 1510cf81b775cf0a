/*
 * Hands argument lists, without the program name, to ParseCommandLine and compares what the
 * accessors return afterwards. Most tests are tables whose rows each get a fresh parser, so
 * nothing carries over from one line to the next. Together they pin the grammar: an argument that
 * begins with '-' or '/' opens a switch, the next argument is its value, and a plain argument left
 * over is the host. They also pin what happens to bad input, which is clamped, ignored or told as
 * a warning depending on the switch, while parsing goes on.
 */
#include "ui/CVardeloCommandLine.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <tuple>

namespace {

struct CommandLineCase {
    const char* name;
    QStringList arguments; // without the program
    QString host;
    // 0 means the switch was not given or had no value; a value that was given ends up between 10
    // and 5000, so the two cannot be confused.
    std::int32_t interval;
    // 0 stands for a missing count as well as for one that is zero or not a number.
    std::int32_t requestCount;
    std::int32_t packetSize;
    // A friend defined inside the struct is found through the argument's type, which is how
    // GoogleTest picks it up to print the row's name.
    friend void PrintTo(const CommandLineCase& row, std::ostream* out) { *out << row.name; }
};

class CommandLineParsing : public testing::TestWithParam<CommandLineCase> {};

// The four results are checked on each row, so a switch that spills into a neighbour's value, or
// takes the host by mistake, shows up even in rows about something else.
TEST_P(CommandLineParsing, Results) {
    const CommandLineCase& row = GetParam();
    CVardeloCommandLine commandLine;
    commandLine.ParseCommandLine(row.arguments);
    EXPECT_EQ(commandLine.host(), row.host);
    EXPECT_EQ(commandLine.interval(), row.interval);
    EXPECT_EQ(commandLine.requestCount(), row.requestCount);
    EXPECT_EQ(commandLine.packetSize(), row.packetSize);
}

// Numbers are read as decimal digits up to the first character that does not fit: "0x100" gives 0,
// which the lower limit lifts to 10. 99999999999 does not fit in 32 bits and must end at 5000
// instead of wrapping round. An unknown switch still takes the next plain argument as its value,
// so after "-i500" the host is gone. A known switch followed by another switch is dropped and the
// second one is read normally: "-i -n 5 h" leaves the interval at 0 and sets the count to 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParsing,
    testing::Values(
        CommandLineCase{"Nothing", {}, "", 0, 0, 0},
        CommandLineCase{"HostAlone", {"example.test"}, "example.test", 0, 0, 0},
        CommandLineCase{
            "AllSwitches", {"-i", "250", "-b", "1024", "-n", "20", "10.0.0.1"}, "10.0.0.1", 250, 20, 1024},
        CommandLineCase{"SlashWorksLikeDash", {"/i", "500", "/n", "3", "h"}, "h", 500, 3, 0},
        CommandLineCase{"CountWithoutHost", {"-n", "5"}, "", 0, 5, 0},
        CommandLineCase{"CountZero", {"-n", "0", "h"}, "h", 0, 0, 0},
        CommandLineCase{"CountNotANumber", {"-n", "many", "h"}, "h", 0, 0, 0},
        CommandLineCase{"IntervalNotANumberIsTheLowest", {"-i", "fast"}, "", 10, 0, 0},
        CommandLineCase{"IntervalSevenClampedUp", {"-i", "7"}, "", 10, 0, 0},
        CommandLineCase{"IntervalClampedDown", {"-i", "99999"}, "", 5000, 0, 0},
        CommandLineCase{"IntervalHexReadsOnlyTheZero", {"-i", "0x100"}, "", 10, 0, 0},
        CommandLineCase{"IntervalBeyondThirtyTwoBits", {"-i", "99999999999"}, "", 5000, 0, 0},
        CommandLineCase{"PacketSizeZero", {"-b", "0"}, "", 0, 0, 0},
        CommandLineCase{"PacketSizeLetters", {"-b", "big"}, "", 0, 0, 0},
        CommandLineCase{"PacketSizeNotClampedHere", {"-b", "100000"}, "", 0, 0, 100000},
        CommandLineCase{"UpperCaseSwitchIsUnrecognised", {"-X", "500"}, "", 0, 0, 0},
        CommandLineCase{"ValueJoinedToSwitchIsALongName", {"-i500", "host.test"}, "", 0, 0, 0},
        CommandLineCase{"LoneDashSwallowsTheNextArgument", {"-", "host.test"}, "", 0, 0, 0},
        CommandLineCase{"LoneSlashSwallowsTheNextArgument", {"/", "host.test"}, "", 0, 0, 0},
        CommandLineCase{"SwitchWithoutValueIsDropped", {"-i", "-n", "5", "h"}, "h", 0, 5, 0},
        CommandLineCase{"TrailingSwitchHasNoEffect", {"h", "-n"}, "h", 0, 0, 0},
        CommandLineCase{"LaterPlainArgumentIsTheHost", {"first", "second"}, "second", 0, 0, 0},
        // "-5" starts with '-', so it is a switch named "5" and the count is never set.
        CommandLineCase{"NegativeNumberIsASwitch", {"-n", "-5", "h"}, "", 0, 0, 0},
        CommandLineCase{"ExplicitPlusSign", {"-n", "+7", "h"}, "h", 0, 7, 0},
        CommandLineCase{"HostKeptAsTypedWithBlanks", {" spaced host "}, " spaced host ", 0, 0, 0}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(CommandLineParsing, FractionsSwitchTakesOneOrZeroAndIgnoresOtherValues) {
    const struct {
        QStringList arguments;
        // -1 means the line left the choice open, which must stay distinct from 0, an explicit no.
        std::int32_t fractions;
    } rows[] = {{{}, -1},          {{"-u", "1", "h"}, 1}, {{"/u", "0"}, 0},
                {{"-u", "2"}, -1}, {{"-u", "yes"}, 0},    {{"-u", "1", "-u", "0"}, 0}};
    // "2" is a number but neither choice, so it leaves -1, whereas "yes" reads as 0 and therefore
    // counts as off. In the last row the later switch replaces the earlier one.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        CVardeloCommandLine commandLine;
        commandLine.ParseCommandLine(row.arguments);
        EXPECT_EQ(commandLine.fractions(), row.fractions);
    }
}

// The switch o names the recording file. Its value is the next argument as it stands, so an
// absolute path, which begins with '/', is a file name and not a switch.
struct RecordFileCase {
    const char* name;
    QStringList arguments;
    QString recordFile;
    QString host;
    std::int32_t requestCount;
    friend void PrintTo(const RecordFileCase& row, std::ostream* out) { *out << row.name; }
};

class RecordFileParsing : public testing::TestWithParam<RecordFileCase> {};

// Host and count are checked next to the file name because a name taken wrongly shows there first:
// if "/proc/x.csv" were read as a switch, it would swallow the host after it.
TEST_P(RecordFileParsing, Results) {
    const RecordFileCase& row = GetParam();
    CVardeloCommandLine commandLine;
    commandLine.ParseCommandLine(row.arguments);
    EXPECT_EQ(commandLine.recordFile(), row.recordFile);
    EXPECT_EQ(commandLine.host(), row.host);
    EXPECT_EQ(commandLine.requestCount(), row.requestCount);
}

// In NameLikeASwitch, -o takes "-n" as its file name, so "5" becomes a plain argument, "h" then
// replaces it as the host, and the count stays 0. JoinedValueIsALongName is the opposite:
// "-or.csv" is one unknown switch that takes "h" with it, leaving both file and host empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileParsing,
    testing::Values(RecordFileCase{"RelativeName", {"-o", "r.csv", "-n", "40", "h"}, "r.csv", "h", 40},
                    RecordFileCase{
                        "AbsolutePath", {"-n", "5", "-o", "/proc/x.csv", "h"}, "/proc/x.csv", "h", 5},
                    RecordFileCase{"SlashSwitch", {"/o", "/tmp/a b.csv", "h"}, "/tmp/a b.csv", "h", 0},
                    RecordFileCase{"NameLikeASwitch", {"-o", "-n", "5", "h"}, "-n", "h", 0},
                    RecordFileCase{"LaterNameWins", {"-o", "a.csv", "-o", "b.csv"}, "b.csv", "", 0},
                    RecordFileCase{"TrailingSwitchNamesNothing", {"h", "-o"}, "", "h", 0},
                    RecordFileCase{"UpperCaseIsUnrecognised", {"-O", "r.csv", "h"}, "", "h", 0},
                    RecordFileCase{"JoinedValueIsALongName", {"-or.csv", "h"}, "", "", 0}),
    [](const testing::TestParamInfo<RecordFileCase>& info) { return info.param.name; });

// The switch e names the program run on events, taken as it stands like a file name; a names
// whether the desktop is told of events.
struct EventSwitchCase {
    const char* name;
    QStringList arguments;
    QString eventProgram;
    // -1 when the line says nothing usable, 0 or 1 when it decides.
    std::int32_t notify;
    QString host;
    friend void PrintTo(const EventSwitchCase& row, std::ostream* out) { *out << row.name; }
};

class EventSwitchParsing : public testing::TestWithParam<EventSwitchCase> {};

// No row here may produce a warning, not even "-a 2": a value that is neither 0 nor 1 is passed
// over silently and leaves the setting at -1.
TEST_P(EventSwitchParsing, Results) {
    const EventSwitchCase& row = GetParam();
    CVardeloCommandLine commandLine;
    commandLine.ParseCommandLine(row.arguments);
    EXPECT_EQ(commandLine.eventProgram(), row.eventProgram);
    EXPECT_EQ(commandLine.notifyOnEvents(), row.notify);
    EXPECT_EQ(commandLine.host(), row.host);
    EXPECT_TRUE(commandLine.warnings().isEmpty()) << commandLine.warnings().join('\n').toStdString();
}

// ProgramLikeASwitch depends on the empty warning list as well: were "-x" read as a switch of its
// own, it would be reported as unknown and -e as lacking its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventSwitchParsing,
    testing::Values(
        EventSwitchCase{"NeitherGiven", {"h"}, "", -1, "h"},
        EventSwitchCase{
            "AbsoluteProgram", {"-e", "/usr/local/bin/on-event", "h"}, "/usr/local/bin/on-event", -1, "h"},
        EventSwitchCase{"ProgramLikeASwitch", {"/e", "-x", "h"}, "-x", -1, "h"},
        EventSwitchCase{"NotifyOn", {"-a", "1", "h"}, "", 1, "h"},
        EventSwitchCase{"NotifyOff", {"-a", "0", "h"}, "", 0, "h"},
        EventSwitchCase{"NotifyOtherValue", {"-a", "2", "h"}, "", -1, "h"},
        EventSwitchCase{"Both", {"-a", "1", "-e", "hook", "h"}, "hook", 1, "h"}),
    [](const testing::TestParamInfo<EventSwitchCase>& info) { return info.param.name; });

// s and l set the event thresholds: s a whole number of milliseconds up to a minute (0 or less
// leaves slow events off), l a share in percent with tenths, up to 99.9.
struct ThresholdSwitchCase {
    const char* name;
    QStringList arguments;
    // 0 covers both a switch that was not given and one that turns slow events off.
    std::int32_t slow;
    // Optional because 0.0 is a real setting, the one where any loss counts, and so cannot also
    // stand for a switch that was not given.
    std::optional<double> loss;
    QString host;
    friend void PrintTo(const ThresholdSwitchCase& row, std::ostream* out) { *out << row.name; }
};

class ThresholdSwitchParsing : public testing::TestWithParam<ThresholdSwitchCase> {};

// The loss is compared exactly, with no tolerance, so the parser has to arrive at the same double
// as the literal in the row, 99.9 included.
TEST_P(ThresholdSwitchParsing, Results) {
    const ThresholdSwitchCase& row = GetParam();
    CVardeloCommandLine commandLine;
    commandLine.ParseCommandLine(row.arguments);
    EXPECT_EQ(commandLine.slowThreshold(), row.slow);
    EXPECT_EQ(commandLine.lossThreshold(), row.loss);
    EXPECT_EQ(commandLine.host(), row.host);
    EXPECT_TRUE(commandLine.warnings().isEmpty()) << commandLine.warnings().join('\n').toStdString();
}

// Surplus digits are cut off, not rounded: 12.7 becomes 12 and 2.59 becomes 2.5. Values above the
// limit are lowered to it, 99999 to 60000 and 100 to 99.9. Reading stops at the first character
// that does not belong, so "3%" gives 3.0 and "x.5" gives 0.0, the digit behind the letter being
// out of reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThresholdSwitchParsing,
    testing::Values(ThresholdSwitchCase{"NeitherGiven", {"h"}, 0, std::nullopt, "h"},
                    ThresholdSwitchCase{"Both", {"-s", "150", "-l", "5", "h"}, 150, 5.0, "h"},
                    ThresholdSwitchCase{"SlashesToo", {"/s", "80", "/l", "1", "h"}, 80, 1.0, "h"},
                    ThresholdSwitchCase{"SlowZeroIsOff", {"-s", "0", "h"}, 0, std::nullopt, "h"},
                    ThresholdSwitchCase{"SlowNotANumberIsOff", {"-s", "fast", "h"}, 0, std::nullopt, "h"},
                    ThresholdSwitchCase{"SlowAtMostAMinute", {"-s", "99999", "h"}, 60000, std::nullopt, "h"},
                    ThresholdSwitchCase{"SlowWholeMilliseconds", {"-s", "12.7", "h"}, 12, std::nullopt, "h"},
                    ThresholdSwitchCase{"LossTenths", {"-l", "2.5", "h"}, 0, 2.5, "h"},
                    ThresholdSwitchCase{"LossOnlyTenths", {"-l", "2.59", "h"}, 0, 2.5, "h"},
                    ThresholdSwitchCase{"LossBelowOne", {"-l", ".5", "h"}, 0, 0.5, "h"},
                    ThresholdSwitchCase{"LossWithPercentSign", {"-l", "3%", "h"}, 0, 3.0, "h"},
                    ThresholdSwitchCase{"LossZeroIsAnyLoss", {"-l", "0", "h"}, 0, 0.0, "h"},
                    ThresholdSwitchCase{"LossAtMost99.9", {"-l", "100", "h"}, 0, 99.9, "h"},
                    ThresholdSwitchCase{"LossPointAfterLetters", {"-l", "x.5", "h"}, 0, 0.0, "h"}),
    [](const testing::TestParamInfo<ThresholdSwitchCase>& info) {
        std::string name = info.param.name;
        // GoogleTest allows only letters, digits and underscores in a parameter's name, so
        // "LossAtMost99.9" is registered as "LossAtMost99_9".
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// -r names a recording to review, a file name taken as it stands as after -o; both can be given.
TEST(CommandLineParsing, ReviewSwitchTakesTheNextArgumentAsAFileName) {
    // The braced list needs elements of one type, which is why the texts are wrapped in QString
    // even where they are empty. In the last row -R is unknown and takes "x" as its value, so
    // neither file is set.
    for (const auto& [arguments, reviewFile, recordFile] :
         {std::tuple{QStringList{"-r", "/data/day.csv"}, QString("/data/day.csv"), QString()},
          std::tuple{QStringList{"/r", "-n", "h"}, QString("-n"), QString()},
          std::tuple{QStringList{"-o", "new.csv", "-r", "old.csv", "h"}, QString("old.csv"),
                     QString("new.csv")},
          std::tuple{QStringList{"h", "-R", "x"}, QString(), QString()}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        CVardeloCommandLine commandLine;
        commandLine.ParseCommandLine(arguments);
        EXPECT_EQ(commandLine.reviewFile(), reviewFile);
        EXPECT_EQ(commandLine.recordFile(), recordFile);
        // The expected host is worked out from the row: "h" if it stands first or last, otherwise
        // empty. Only the first row, which has no "h", expects an empty host.
        EXPECT_EQ(commandLine.host(), arguments.back() == "h" || arguments.first() == "h" ? "h" : "");
    }
    // Kept out of the table, which has no column for warnings. With nothing after it, -r is
    // reported instead of being ignored.
    CVardeloCommandLine trailing;
    trailing.ParseCommandLine({"-r"});
    EXPECT_EQ(trailing.warnings(), QStringList{"vardelo: switch -r needs a value (see --help)"});
}

// What the parser cannot use is told, one line for each, and parsing goes on as before: the host
// and the values it did take are the same with or without the warnings.
struct WarningCase {
    const char* name;
    QStringList arguments;
    QStringList warnings;
};

class CommandLineWarnings : public testing::TestWithParam<WarningCase> {};

// Whole lists are compared, so a doubled, missing or reordered warning fails just as a wrong text
// does.
TEST_P(CommandLineWarnings, OneLineForEachUnusableSwitch) {
    CVardeloCommandLine commandLine;
    commandLine.ParseCommandLine(GetParam().arguments);
    EXPECT_EQ(commandLine.warnings(), GetParam().warnings);
}

// The switch is repeated with a dash even when typed with a slash, so "/X" is told as -X. One
// mistake can give two lines: in "-n -5 h" the count loses its value to -5, which is itself
// unknown and silently takes "h". In EachInOrder, -x takes "1", -b runs into -y, and -y at the end
// is told as unknown rather than as lacking a value, since only a known switch is said to need
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineWarnings,
    testing::Values(
        WarningCase{
            "NoneForAValidLine", {"-i", "20", "-b", "64", "-n", "5", "-u", "1", "-o", "/tmp/r.csv", "h"}, {}},
        WarningCase{"NoneForAHostAlone", {"::1"}, {}},
        WarningCase{"UnknownLetter", {"-x", "h"}, {"vardelo: unknown switch -x (see --help)"}},
        WarningCase{"UpperCase", {"/X", "500"}, {"vardelo: unknown switch -X (see --help)"}},
        WarningCase{"ValueJoined", {"-i500", "127.0.0.1"}, {"vardelo: unknown switch -i500 (see --help)"}},
        WarningCase{"LongOption", {"--interval", "5"}, {"vardelo: unknown switch --interval (see --help)"}},
        WarningCase{"LoneDash", {"-"}, {"vardelo: unknown switch - (see --help)"}},
        WarningCase{"MetricsWithoutPort",
                    {"--metrics", "127.0.0.1:", "h"},
                    {"vardelo: --metrics takes [ADDRESS:]PORT, not 127.0.0.1:"}},
        WarningCase{"MetricsValueMissing",
                    {"h", "--metrics"},
                    {"vardelo: switch --metrics needs a value (see --help)"}},
        WarningCase{"ValueMissingBeforeASwitch",
                    {"-i", "-n", "5", "h"},
                    {"vardelo: switch -i needs a value (see --help)"}},
        WarningCase{"ValueMissingAtTheEnd", {"h", "-n"}, {"vardelo: switch -n needs a value (see --help)"}},
        WarningCase{"FileNameMissingAtTheEnd", {"-o"}, {"vardelo: switch -o needs a value (see --help)"}},
        WarningCase{"ProgramMissingAtTheEnd", {"h", "-e"}, {"vardelo: switch -e needs a value (see --help)"}},
        WarningCase{
            "NegativeNumberLeavesTheCountWithoutValue",
            {"-n", "-5", "h"},
            {"vardelo: switch -n needs a value (see --help)", "vardelo: unknown switch -5 (see --help)"}},
        WarningCase{"EachInOrder",
                    {"-x", "1", "-b", "-y"},
                    {"vardelo: unknown switch -x (see --help)",
                     "vardelo: switch -b needs a value (see --help)",
                     "vardelo: unknown switch -y (see --help)"}}),
    [](const testing::TestParamInfo<WarningCase>& info) { return info.param.name; });

} // namespace

namespace {

// -M says whether echoes may be fragmented on the way, -T gives the probes' TTL; a value that is
// none of theirs leaves the default and is told.
TEST(CommandLineProbeOptions, FragmentationAndTtlOrAWarning) {
    using Fragmentation = ProbeOptions::Fragmentation;
    // A refused value must leave the defaults, fragmentation allowed and a TTL of 64, exactly as
    // if the switch were absent. The limits are tried from both sides: 255 is taken while 0 and
    // 256 are refused. 256 does not fit in eight bits and would turn into 0 there, so it has to be
    // judged before it is narrowed. The -Q rows show that its bad values are told and leave the
    // other two options alone.
    const struct {
        const char* name;
        QStringList arguments;
        Fragmentation fragmentation;
        std::uint8_t ttl;
        QStringList warnings;
    } rows[] = {
        {"None", {"h"}, Fragmentation::Allowed, 64, {}},
        {"Do", {"-M", "do", "h"}, Fragmentation::Forbidden, 64, {}},
        {"Dont", {"-M", "dont", "h"}, Fragmentation::Allowed, 64, {}},
        {"LastWins", {"-M", "do", "-M", "dont"}, Fragmentation::Allowed, 64, {}},
        {"MAnythingElse",
         {"-M", "want"},
         Fragmentation::Allowed,
         64,
         {"vardelo: -M takes do or dont, not want"}},
        {"Ttl", {"-T", "3"}, Fragmentation::Allowed, 3, {}},
        {"TtlHighest", {"-T", "255"}, Fragmentation::Allowed, 255, {}},
        {"TtlZero",
         {"-T", "0"},
         Fragmentation::Allowed,
         64,
         {"vardelo: -T takes a TTL from 1 to 255, not 0"}},
        {"TtlTooHigh",
         {"-T", "256"},
         Fragmentation::Allowed,
         64,
         {"vardelo: -T takes a TTL from 1 to 255, not 256"}},
        {"Both", {"/M", "do", "/T", "9", "h"}, Fragmentation::Forbidden, 9, {}},
        {"TWithoutValue",
         {"-T"},
         Fragmentation::Allowed,
         64,
         {"vardelo: switch -T needs a value (see --help)"}},
        {"QNotANumber",
         {"-Q", "high"},
         Fragmentation::Allowed,
         64,
         {"vardelo: -Q takes a type of service from 0 to 255, not high"}},
        {"QTooHigh",
         {"-Q", "256"},
         Fragmentation::Allowed,
         64,
         {"vardelo: -Q takes a type of service from 0 to 255, not 256"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CVardeloCommandLine commandLine;
        commandLine.ParseCommandLine(row.arguments);
        EXPECT_EQ(commandLine.probeOptions().fragmentation, row.fragmentation);
        EXPECT_EQ(commandLine.probeOptions().ttl, row.ttl);
        EXPECT_EQ(commandLine.warnings(), row.warnings);
    }
    // The table has no columns for the type of service and the source, so good values for them are
    // tried here, together on one line, with the host behind them to show that each switch took
    // just one argument.
    CVardeloCommandLine commandLine;
    commandLine.ParseCommandLine({"-Q", "184", "-I", "veth1", "h"});
    EXPECT_EQ(commandLine.probeOptions().typeOfService, 184);
    EXPECT_EQ(commandLine.probeSource(), "veth1");
    EXPECT_EQ(commandLine.host(), "h");
}

// -4 and -6 take no value: the argument after them is the host, or the next switch. The last one
// given wins; a switch left waiting for its value by them is told, as by any switch.
TEST(CommandLineProbes, FourAndSixChooseTheFamilyAndTakeNoValue) {
    using Family = IpAddress::Family;
    // In TakenForAValue the -4 is not used up as the TTL: -T is told as lacking its value, -4
    // still sets the family, and "h" remains the host. Only the single digits are switches; "-46"
    // is an unknown name and, like other unknown switches, takes the argument after it, so the
    // host is empty.
    const struct {
        const char* name;
        QStringList arguments;
        Family family;
        QString host;
        QString source;
        QStringList warnings;
    } rows[] = {
        {"None", {"h"}, Family::None, "h", {}, {}},
        {"Four", {"-4", "h"}, Family::V4, "h", {}, {}},
        {"Six", {"/6", "h"}, Family::V6, "h", {}, {}},
        {"LastWins", {"-6", "-4", "h"}, Family::V4, "h", {}, {}},
        {"AfterTheHost", {"h", "-6"}, Family::V6, "h", {}, {}},
        {"WithASourceAddress", {"-6", "-I", "2001:db8::1", "h"}, Family::V6, "h", "2001:db8::1", {}},
        {"TakenForAValue",
         {"-T", "-4", "h"},
         Family::V4,
         "h",
         {},
         {"vardelo: switch -T needs a value (see --help)"}},
        {"FortySixIsNoSwitch",
         {"-46", "h"},
         Family::None,
         {},
         {},
         {"vardelo: unknown switch -46 (see --help)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CVardeloCommandLine commandLine;
        commandLine.ParseCommandLine(row.arguments);
        EXPECT_EQ(commandLine.probeOptions().family, row.family);
        EXPECT_EQ(commandLine.host(), row.host);
        // The source is kept as the text that was typed, an address here and an interface name in
        // the test above. A null QString from {} equals an empty one, so rows without a source
        // need no special case.
        EXPECT_EQ(commandLine.probeSource(), row.source);
        EXPECT_EQ(commandLine.warnings(), row.warnings);
    }
}

} // namespace

namespace {

// --metrics [ADDRESS:]PORT: loopback unless an address is given, an IPv6 one in brackets; a value
// that is none leaves the metrics off (the warning is in the table above). The host stays the host.
TEST(CommandLineMetrics, AddressAndPortOrNone) {
    const struct {
        const char* name;
        QStringList arguments;
        // Empty for a switch that was not given and for a value that was refused; the check on the
        // warnings below tells the two apart.
        std::optional<CliArguments::ListenAddress> address;
    } rows[] = {
        {"NotGiven", {"h"}, std::nullopt},
        {"PortAlone", {"--metrics", "9374", "h"}, CliArguments::ListenAddress{"127.0.0.1", 9374}},
        {"BareColon", {"--metrics", ":9374", "h"}, CliArguments::ListenAddress{"127.0.0.1", 9374}},
        {"Address", {"--metrics", "0.0.0.0:80", "h"}, CliArguments::ListenAddress{"0.0.0.0", 80}},
        {"IPv6", {"--metrics", "[::1]:65535", "h"}, CliArguments::ListenAddress{"::1", 65535}},
        {"PortZero", {"--metrics", "0", "h"}, std::nullopt},
        {"PortTooHigh", {"--metrics", "65536", "h"}, std::nullopt},
        {"IPv6WithoutBrackets", {"--metrics", "::1:80", "h"}, std::nullopt},
        {"Empty", {"--metrics", "", "h"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CVardeloCommandLine commandLine;
        commandLine.ParseCommandLine(row.arguments);
        // Holds for the refused values too: a bad address is still used up as the value of
        // --metrics and must not become the host or push it aside.
        EXPECT_EQ(commandLine.host(), "h");
        // Stops the test on a mismatch, because the optional is dereferenced below.
        ASSERT_EQ(commandLine.metricsAddress().has_value(), row.address.has_value());
        if (row.address) {
            EXPECT_EQ(commandLine.metricsAddress()->address, row.address->address);
            EXPECT_EQ(commandLine.metricsAddress()->port, row.address->port);
        }
        // The list must be empty exactly when an address was accepted or the switch was not there.
        // For "--metrics 0 h" both parts are false, so a warning is required; for "h" alone the
        // second part is true and none may appear.
        EXPECT_EQ(commandLine.warnings().isEmpty(),
                  row.address.has_value() || !row.arguments.contains("--metrics"))
            << commandLine.warnings().join('\n').toStdString();
    }
}

} // namespace
