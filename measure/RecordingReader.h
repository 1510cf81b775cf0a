#pragma once

#include "engine/PingResult.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A recording read back: the results in send order as the run counted them, and what the file
// says about the run.
// A recorded result in 16 bytes: what a row of the file holds of the pinger's result (a failure's
// cause and reporter are not recorded).
struct RecordedResult {
    std::int64_t sendTime = 0;
    std::int32_t code = 0;
    std::int32_t rttMicroseconds = -1;

    PingResult toResult() const { return PingResult{sendTime, code, rttMicroseconds}; }
};

struct Recording {
    // Send time, code and microseconds, as the pinger reported them.
    std::vector<RecordedResult> results;
    // The seq of the first row: a recording switched on during a run starts later than 1.
    std::int64_t firstSequence = 1;
    // Empty in a file of the five original columns.
    std::string host;
    std::string address;
    // The wall clock when the run clock read 0, from the first row's sent_utc and run_ms.
    std::optional<std::chrono::system_clock::time_point> runTimeZeroUtc;
    // A recording of a run of several hosts: the rows of each host after the first, as a
    // recording of its own, in the order the hosts first appear (their run's clock is this one's).
    // A path's hops are targets of their own here too.
    std::vector<Recording> otherTargets;

    // The rows of a path's hop, by its TTL (1 to 30); none for a host's own rows.
    std::optional<int> hop;
    // Who answered a hop's probes: from the result at index first on, every result but a time-out
    // was answered by address (none where the row named nobody), until the next span. A hop's
    // address changes seldom, so a span is far fewer than its rows.
    struct Answerer {
        std::size_t first = 0;
        IpAddress address;
        friend bool operator==(const Answerer&, const Answerer&) = default;
    };
    std::vector<Answerer> answerers;
};

// Reads the CSV of a recording or an export, text given piece by piece in any cuts, and refuses a
// file that is not one with the line and what is wrong with it. Columns are found by their names
// in the header (seq, run_ms, rtt_ms and result are needed; sent_utc, host, address and hop are
// used when present; others are passed over). Lines end in CR LF or LF, the last one may lack its end,
// a UTF-8 byte order mark before the header is passed over, blank lines are skipped and a line
// longer than 64 kB is refused. Every row must follow the one before it of the same host and
// address: the next seq, a run_ms no earlier. Rows of several hosts are the recording of a run of
// several targets, one Recording each. A row with a hop is that hop's of its host's path, whatever
// its address (the one that answered: an IP address, or empty).
class RecordingReader {
public:
    struct Failure {
        // 1 for the header.
        std::int64_t line = 0;
        std::string what;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // The file's size: once the rows read tell how long a row is, room is made for the results of
    // the rest of the file, so that the list is seldom copied as it grows and not left half empty.
    // The room made at a time is at most that of the rows read so far.
    void expectBytes(std::uint64_t bytes) { expectedBytes_ = bytes; }
    // False once the text read so far is refused; failure() says why.
    bool read(std::string_view text);
    // The end of the text: the last line, and a file with no rows is refused.
    bool finish();
    const std::optional<Failure>& failure() const { return failure_; }
    // The recording read; valid after a finish that succeeded.
    Recording take() { return std::move(recording_); }

    // Reads a whole text at once.
    static std::optional<Failure> readAll(std::string_view text, Recording& recording);

private:
    enum Column { Sequence, SentUtc, RunMilliseconds, RoundTrip, Result, Host, Address, Hop, ColumnCount };

    bool readLine(std::string_view line);
    bool readHeader(std::string_view line);
    bool readRow(std::string_view line);
    // Splits a line at its commas into fields_, taking quoted fields apart; false for a bad quote.
    bool split(std::string_view line);
    void makeRoom();
    bool fail(std::string what);

    Recording recording_;
    std::optional<Failure> failure_;
    std::int64_t line_ = 0;
    bool headerRead_ = false;
    bool rowsRead_ = false;
    // Each host and address read so far, the recording of its rows, and its last row's seq and run_ms.
    struct Target {
        std::string host;
        std::string address;
        std::optional<int> hop;
        std::int64_t lastSequence = 0;
        std::int64_t lastRunMilliseconds = 0;
    };
    std::vector<Target> targets_;
    Recording& recordingOf(std::size_t target) {
        return target == 0 ? recording_ : recording_.otherTargets[target - 1];
    }
    // The wall clock when the run clock read 0, from the first row's sent_utc and run_ms.
    std::optional<std::chrono::sys_time<std::chrono::milliseconds>> runTimeZeroUtc_;
    std::array<int, ColumnCount> columns_{};
    std::size_t headerFields_ = 0;
    std::vector<std::string_view> fields_;
    // Quoted fields with doubled quotes, undone.
    std::vector<std::string> unquoted_;
    // Where in fields_ each of them goes.
    std::vector<std::size_t> quotedFields_;
    std::uint64_t expectedBytes_ = 0;
    // The bytes of the lines read so far, line ends included.
    std::uint64_t bytesRead_ = 0;
    // The start of a line whose end has not come yet.
    std::string partial_;
};
