// Feeds arbitrary bytes to the recording reader, whole and in two pieces cut where the first byte
// says, and counts what it read into the last minute's loss. Besides the sanitizers' own checks:
// the cut changes nothing, and a recording read holds only what a run could have written.
#include "engine/PingResult.h"
#include "measure/RecentLoss.h"
#include "measure/RecordingReader.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG, and a fuzzer
// sees the abort as a crash.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The outcome of one reading; the recording is filled only when ok is true.
struct Read {
    bool ok = false;
    std::optional<RecordingReader::Failure> failure;
    Recording recording;
};

// The cut must not exceed the text's size, or substr throws.
Read readInPieces(std::string_view text, std::size_t cut) {
    RecordingReader reader;
    Read read;
    // The chain stops at the first failure, so a reader that has refused a piece gets no more
    // input and is not finished. With the cut at the end, the second piece is empty.
    read.ok = reader.read(text.substr(0, cut)) && reader.read(text.substr(cut)) && reader.finish();
    read.failure = reader.failure();
    if (read.ok) {
        read.recording = reader.take();
    }
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const Read whole = readInPieces(text, text.size());
    // The remainder allows every cut from 0 to size, both ends included: with 10 bytes and a first
    // byte of 23, 23 % 11 cuts after byte 1. Empty input has no first byte to read.
    const Read cut = readInPieces(text, size == 0 ? 0 : bytes[0] % (size + 1));
    check(whole.ok == cut.ok);
    check(whole.failure == cut.failure);
    // Exactly one of success and a failure is reported.
    check(whole.ok != whole.failure.has_value());
    if (!whole.ok) {
        check(whole.failure->line >= 1);
        return 0;
    }
    const Recording& recording = whole.recording;
    check(!recording.results.empty());
    // Equal sizes are needed before the loop below indexes both recordings together.
    check(cut.recording.results.size() == recording.results.size());
    // Up to 2^53 a double holds each integer exactly.
    check(recording.firstSequence >= 1 && recording.firstSequence <= (std::int64_t{1} << 53));
    if (recording.runTimeZeroUtc) {
        using namespace std::chrono;
        check(*recording.runTimeZeroUtc >= sys_days(year(1970) / 1 / 1));
        check(*recording.runTimeZeroUtc < sys_days(year(2201) / 1 / 1));
    }
    std::vector<PingResult> results;
    std::int64_t previous = 0;
    for (std::size_t index = 0; index < recording.results.size(); ++index) {
        const RecordedResult& result = recording.results[index];
        const RecordedResult& other = cut.recording.results[index];
        check(result.sendTime == other.sendTime && result.code == other.code &&
              result.rttMicroseconds == other.rttMicroseconds);
        // Send times start at 0 or later and never go back, though two may be equal.
        check(result.sendTime >= previous && result.sendTime <= (std::int64_t{1} << 53));
        // A reply's code is its round trip rounded to whole milliseconds: 1499 gives 1 and 1500
        // gives 2. Widening to 64 bits first keeps the added 500 from overflowing. A result
        // without a reply carries -1 as its round trip.
        check(result.code >= 0 ? result.rttMicroseconds >= 0 &&
                                     result.code == (std::int64_t{result.rttMicroseconds} + 500) / 1000
                               : (result.code == ResultCode::TimedOut || result.code == ResultCode::Failed) &&
                                     result.rttMicroseconds == -1);
        previous = result.sendTime;
        results.push_back(result.toResult());
    }
    RecentLoss loss;
    loss.add(results);
    // Only the last minute counts, so fewer may be sent here than the recording holds.
    check(loss.lost() >= 0 && loss.lost() <= loss.sent());
    check(loss.sent() <= static_cast<std::int64_t>(results.size()));
    return 0;
}
