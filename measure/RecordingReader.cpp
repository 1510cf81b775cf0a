/*
 * Turns CSV text that arrives in pieces into a Recording, or into one failure with its line
 * number. read() cuts the text into lines and keeps an unfinished tail in partial_; readLine()
 * hands the first line that is not blank to readHeader() and the later ones to readRow(). Both go
 * through split(), which leaves the line's fields in fields_. readRow() holds a row against the
 * last row of its own target before it appends the result. Once fail() has set failure_, no
 * further line is read. A caller feeds read(), then calls finish(), and takes the recording if
 * that returned true.
 */
#include "measure/RecordingReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
// In the order of the Column enum: readHeader() uses one index for both this list and columns_, so
// a new column goes into both at the same place.
constexpr std::array<std::string_view, 8> ColumnNames{"seq",    "sent_utc", "run_ms",  "rtt_ms",
                                                      "result", "host",     "address", "hop"};
// The farthest hop a path probes.
constexpr std::int64_t MostHop = 30;
// The rows whose length sets the room made for the rest, and the share of room given beyond it.
constexpr std::size_t SampleRows = 1024;
constexpr double RoomToSpare = 1.02;
// Times and counts no run could have written: 2^53 ms is some 285,000 years, and the most a double
// holds to the millisecond. A wall clock outside these years is no recording's either; the bounds
// also keep every time read well inside what the system clock can hold.
constexpr std::int64_t MostRunMilliseconds = std::int64_t{1} << 53;
constexpr std::int64_t MostSequence = std::int64_t{1} << 53;
constexpr std::chrono::sys_days EarliestUtc{std::chrono::year(1970) / 1 / 1};
// The first day refused, so 2200-12-31T23:59:59.999Z still passes.
constexpr std::chrono::sys_days AfterLatestUtc{std::chrono::year(2201) / 1 / 1};
// A row is under 1 kB; a line far longer is no recording's, and is not held to find out.
constexpr std::size_t MostLineBytes = 64 * 1024;

// The whole text must be the number: "12ms", "+12" and "" give nothing, and so does a value too
// large for 64 bits. "-5" is read as -5, so the callers check the range themselves.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "12.345" as 12345: at most three decimals, never negative, within what a result holds.
std::optional<std::int32_t> microseconds(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Digits are needed on both sides of a point: "12" passes, ".5" and "12." do not.
    if (whole.empty() || fraction.size() > 3 || (point != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char digit : whole) {
        // Checking the size before each further digit keeps value under about 2.1e10, so neither
        // this multiplication nor the one by 1000 below can overflow 64 bits.
        if (digit < '0' || digit > '9' || value > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        value = value * 10 + (digit - '0');
    }
    std::int64_t thousandths = 0;
    // Missing decimals count as zeros: "12.3" gives 300 thousandths and so 12300 in all, where
    // reading the 3 alone would give 12003.
    for (std::size_t index = 0; index < 3; ++index) {
        const char digit = index < fraction.size() ? fraction[index] : '0';
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        thousandths = thousandths * 10 + (digit - '0');
    }
    value = value * 1000 + thousandths;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// "2026-12-13T17:20:12.345Z", the one form a recording writes.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> utcTime(std::string_view text) {
    // A 'd' stands for any digit, and every other character for itself. The equal length is
    // checked first, so the fixed positions used below lie inside the text.
    constexpr std::string_view Form = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != Form.size()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < Form.size(); ++index) {
        const bool digit = text[index] >= '0' && text[index] <= '9';
        if (Form[index] == 'd' ? !digit : text[index] != Form[index]) {
            return std::nullopt;
        }
    }
    // Needs no check of its own: the positions it is given were all found to be digits above.
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t index = at; index < at + length; ++index) {
            value = value * 10 + (text[index] - '0');
        }
        return value;
    };
    using namespace std::chrono;
    const year_month_day date{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                              day(static_cast<unsigned>(number(8, 2)))};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // The form alone would let 2026-02-30 through; ok() knows the length of each month. A leap
    // second written as 60 is refused.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + milliseconds(number(20, 3));
}

// At most 40 bytes of a field go into a message, so a huge field cannot make a huge message.
std::string quoted(std::string_view text) {
    return "\"" + std::string(text.substr(0, 40)) + (text.size() > 40 ? "...\"" : "\"");
}

} // namespace

bool RecordingReader::read(std::string_view text) {
    while (!failure_ && !text.empty()) {
        const void* found = std::memchr(text.data(), '\n', text.size());
        const std::size_t length =
            found == nullptr ? text.size()
                             : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        // Checked before anything is appended, so partial_ stays within the limit even when no
        // line end ever comes. The line does not reach readLine(), which is why it is counted
        // here.
        if (partial_.size() + length > MostLineBytes) {
            ++line_;
            return fail("a line longer than 64 kB");
        }
        if (found == nullptr) {
            partial_.append(text);
            return true;
        }
        // Counted before the line is read, so that makeRoom() finds the bytes of the row being
        // added already included.
        bytesRead_ += partial_.size() + length + 1;
        // A line that lies whole in this piece is read in place, without a copy. Only one cut
        // between pieces, such as "seq,ru" and "n_ms", is put together in partial_ first.
        if (partial_.empty()) {
            readLine(text.substr(0, length));
        } else {
            partial_.append(text.substr(0, length));
            readLine(partial_);
            partial_.clear();
        }
        text.remove_prefix(length + 1);
    }
    return !failure_;
}

bool RecordingReader::finish() {
    // Text left here is a last line without its line end. What it holds may still be refused, so
    // failure_ is looked at again afterwards.
    if (!failure_ && !partial_.empty()) {
        const std::string last = std::exchange(partial_, {});
        readLine(last);
    }
    if (failure_) {
        return false;
    }
    if (!headerRead_) {
        line_ = 1;
        return fail("the file is empty");
    }
    // The failure names the line after the last one read, where the first row was expected.
    if (!rowsRead_) {
        ++line_;
        return fail("no results after the header");
    }
    return true;
}

std::optional<RecordingReader::Failure> RecordingReader::readAll(std::string_view text,
                                                                 Recording& recording) {
    // The caller's recording is assigned only on success and stays as it was when the text is
    // refused.
    RecordingReader reader;
    if (reader.read(text) && reader.finish()) {
        recording = reader.take();
        return std::nullopt;
    }
    return reader.failure();
}

bool RecordingReader::readLine(std::string_view line) {
    // Blank lines are counted too, so the number in a failure matches the line in the file.
    ++line_;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // Taken off before the test for a blank line, so a first line of the mark alone is skipped and
    // the header may follow it.
    if (line_ == 1 && line.starts_with(ByteOrderMark)) {
        line.remove_prefix(ByteOrderMark.size());
    }
    if (line.empty()) {
        return true;
    }
    return headerRead_ ? readRow(line) : readHeader(line);
}

bool RecordingReader::readHeader(std::string_view line) {
    if (!split(line)) {
        return false;
    }
    // -1 marks a column the header lacks; readRow() tests for it before it asks for an optional
    // column.
    columns_.fill(-1);
    for (std::size_t field = 0; field < fields_.size(); ++field) {
        for (std::size_t column = 0; column < ColumnNames.size(); ++column) {
            // When a name appears twice, the first field with it is used.
            if (fields_[field] == ColumnNames[column] && columns_[column] < 0) {
                columns_[column] = static_cast<int>(field);
            }
        }
    }
    for (const Column needed : {Sequence, RunMilliseconds, RoundTrip, Result}) {
        if (columns_[needed] < 0) {
            return fail(std::string("not a recording: no column ") + std::string(ColumnNames[needed]));
        }
    }
    headerFields_ = fields_.size();
    headerRead_ = true;
    return true;
}

bool RecordingReader::readRow(std::string_view line) {
    if (!split(line)) {
        return false;
    }
    // Besides catching damaged rows, this keeps every position in columns_ inside fields_ for the
    // lookups below.
    if (fields_.size() != headerFields_) {
        return fail(std::to_string(fields_.size()) + " fields where the header has " +
                    std::to_string(headerFields_));
    }
    // Only for a column the header has: the -1 of a missing one would become a huge index.
    const auto field = [this](Column column) { return fields_[static_cast<std::size_t>(columns_[column])]; };

    const std::optional<std::int64_t> sequence = wholeNumber(field(Sequence));
    if (!sequence || *sequence < 1) {
        return fail("seq " + quoted(field(Sequence)) + " is not a number from 1 up");
    }
    // The bound also keeps lastSequence + 1 below from overflowing.
    if (*sequence > MostSequence) {
        return fail("seq " + std::to_string(*sequence) + " is more requests than a run sends");
    }
    const std::string_view host = columns_[Host] >= 0 ? field(Host) : std::string_view();
    const std::string_view address = columns_[Address] >= 0 ? field(Address) : std::string_view();
    std::optional<int> hop;
    IpAddress answerer;
    // An empty hop field makes this one of the host's own rows, the same as a file without the
    // column.
    if (columns_[Hop] >= 0 && !field(Hop).empty()) {
        const std::optional<std::int64_t> ttl = wholeNumber(field(Hop));
        if (!ttl || *ttl < 1 || *ttl > MostHop) {
            return fail("hop " + quoted(field(Hop)) + " is not a number from 1 to 30");
        }
        hop = static_cast<int>(*ttl);
        answerer = IpAddress::fromText(address);
        if (!address.empty() && answerer.isNone()) {
            return fail("address " + quoted(address) + " of a hop is not an IP address");
        }
    }
    std::size_t target = 0;
    // A row before its host's address was known belongs with the rows after it; a hop's rows name
    // whoever answered, which may change.
    const auto sameTarget = [&](const Target& known) {
        return known.host == host && known.hop == hop &&
               (hop || known.address == address || known.address.empty() || address.empty());
    };
    // The first match wins. The hop is part of the match, so the host's own rows and those of its
    // hop 3 are separate targets, each with its own run of seq.
    while (target < targets_.size() && !sameTarget(targets_[target])) {
        ++target;
    }
    const bool firstOfTarget = target == targets_.size();
    if (firstOfTarget) {
        // targets_ and otherTargets grow together: recordingOf() finds target n in otherTargets[n
        // - 1], and target 0 is recording_ itself. A hop is stored without an address because its
        // address is not compared.
        targets_.push_back({std::string(host), hop ? std::string() : std::string(address), hop, 0, 0});
        if (target > 0) {
            recording_.otherTargets.emplace_back();
        }
    }
    const std::int64_t lastSequence = targets_[target].lastSequence;
    const std::int64_t lastRunMilliseconds = targets_[target].lastRunMilliseconds;
    // A target's first row may have any seq. After seq 7, another 7 is "twice", 5 is "out of
    // order" and 9 is "rows missing".
    if (!firstOfTarget && *sequence != lastSequence + 1) {
        if (*sequence == lastSequence) {
            return fail("seq " + std::to_string(*sequence) + " twice");
        }
        return fail("seq " + std::to_string(*sequence) + " after " + std::to_string(lastSequence) +
                    (*sequence < lastSequence ? ": rows out of order" : ": rows missing"));
    }
    const std::optional<std::int64_t> sendTime = wholeNumber(field(RunMilliseconds));
    if (!sendTime || *sendTime < 0) {
        return fail("run_ms " + quoted(field(RunMilliseconds)) + " is not a number from 0 up");
    }
    if (*sendTime > MostRunMilliseconds) {
        return fail("run_ms " + std::to_string(*sendTime) + " is longer than a run lasts");
    }
    // Equal times pass, since two requests may fall in the same millisecond.
    if (!firstOfTarget && *sendTime < lastRunMilliseconds) {
        return fail("run_ms " + std::to_string(*sendTime) + " before the row above's " +
                    std::to_string(lastRunMilliseconds));
    }

    RecordedResult result{*sendTime, 0, -1};
    const std::string_view kind = field(Result);
    const std::string_view roundTrip = field(RoundTrip);
    if (kind == "reply") {
        const std::optional<std::int32_t> rtt = microseconds(roundTrip);
        if (!rtt) {
            return fail("rtt_ms " + quoted(roundTrip) + " is not a time in milliseconds");
        }
        // "12.499" gives 12499 and code 12, "12.500" gives 12500 and code 13. The sum is made in
        // 64 bits because adding 500 to the largest accepted time would overflow 32.
        result.rttMicroseconds = *rtt;
        // As the engine rounds the microseconds it cut: half a millisecond up.
        result.code = static_cast<std::int32_t>((static_cast<std::int64_t>(*rtt) + 500) / 1000);
    } else if (kind == "timeout" || kind == "failed") {
        // A result without a reply keeps the -1 it was given as its microseconds, so a time beside
        // it would contradict the row.
        if (!roundTrip.empty()) {
            return fail("rtt_ms " + quoted(roundTrip) + " for a result without a reply");
        }
        result.code = kind == "timeout" ? ResultCode::TimedOut : ResultCode::Failed;
    } else {
        return fail("result " + quoted(kind) + " is none of reply, timeout, failed");
    }

    std::optional<std::chrono::sys_time<std::chrono::milliseconds>> sent;
    if (columns_[SentUtc] >= 0 && !field(SentUtc).empty()) {
        sent = utcTime(field(SentUtc));
        if (!sent) {
            return fail("sent_utc " + quoted(field(SentUtc)) + " is not a UTC time");
        }
        if (*sent < EarliestUtc || *sent >= AfterLatestUtc) {
            return fail("sent_utc " + quoted(field(SentUtc)) + " is not between 1970 and 2200");
        }
    }
    // Only the file's first row sets time 0: sent at 17:20:12.345 with run_ms 2345 gives
    // 17:20:10.000. Later rows have their sent_utc checked but not used, and if the first row has
    // none, the recording stays without a wall clock.
    if (!rowsRead_ && sent) {
        runTimeZeroUtc_ = *sent - std::chrono::milliseconds(*sendTime);
        if (runTimeZeroUtc_ < EarliestUtc) {
            return fail("run_ms " + std::to_string(*sendTime) + " goes back before 1970 from sent_utc " +
                        quoted(field(SentUtc)));
        }
    }
    // A row without a wall clock of its own is sent at time 0 and its run_ms: within the same years.
    if (runTimeZeroUtc_ && *runTimeZeroUtc_ + std::chrono::milliseconds(*sendTime) >= AfterLatestUtc) {
        return fail("run_ms " + std::to_string(*sendTime) +
                    " goes beyond 2200 from the first row's sent_utc");
    }
    // Nothing below refuses the row. The reference is taken after otherTargets has grown, since
    // growing may move its elements.
    Recording& recording = recordingOf(target);
    if (firstOfTarget) {
        recording.firstSequence = *sequence;
        if (runTimeZeroUtc_) {
            recording.runTimeZeroUtc = *runTimeZeroUtc_;
        }
        recording.host = host;
    }
    if (hop) {
        recording.hop = hop;
        // A time-out names nobody and leaves the span as it is.
        if (result.code != ResultCode::TimedOut &&
            (recording.answerers.empty() || recording.answerers.back().address != answerer)) {
            // results.size() is the index this row's result is about to get, so the span must be
            // added before the push_back below. Answers from A, a time-out, A and then B give two
            // spans: A from 0 and B from 3.
            recording.answerers.push_back({recording.results.size(), answerer});
        }
    } else if (recording.address.empty()) {
        // Both copies are filled by the first row that names an address. The one in targets_
        // matters for matching: from then on a row with a different address is a target of its
        // own.
        recording.address = address;
        targets_[target].address = address;
    }
    // Room is made ahead for the first target's results only; the lists of the others grow by
    // themselves.
    if (target == 0) {
        makeRoom();
    }
    recording.results.push_back(result);
    targets_[target].lastSequence = *sequence;
    targets_[target].lastRunMilliseconds = *sendTime;
    rowsRead_ = true;
    return true;
}

// The room made follows what was read: the rows so far tell how long a row is, and the rest of the
// file how many are left, but never more room than for the rows read again. A file whose size
// promises more than it holds (a sparse one, a device) costs no more than its rows.
void RecordingReader::makeRoom() {
    std::vector<RecordedResult>& results = recording_.results;
    // Acts only when the list is full and the next push_back would have to move it anyway.
    if (results.size() < SampleRows || results.size() < results.capacity() || expectedBytes_ <= bytesRead_) {
        return;
    }
    // One is added for the row whose bytes are counted but whose result is not in the list yet.
    // With 1024 results and 51,250 bytes read, a row is 50 bytes; 5,000,000 bytes left then
    // promise 102,000 rows with the spare, and the cap cuts that to 1024.
    const double bytesPerRow = static_cast<double>(bytesRead_) / static_cast<double>(results.size() + 1);
    const double rowsLeft = static_cast<double>(expectedBytes_ - bytesRead_) / bytesPerRow * RoomToSpare;
    const double most = static_cast<double>(results.size());
    // The smaller value is picked while both are doubles, so a huge estimate is never converted to
    // an integer.
    results.reserve(results.size() + 1 + static_cast<std::size_t>(std::min(rowsLeft, most)));
}

bool RecordingReader::split(std::string_view line) {
    fields_.clear();
    unquoted_.clear();
    quotedFields_.clear();
    std::size_t at = 0;
    for (;;) {
        // A quote opens a quoted field only as its first character; further on in an unquoted
        // field it is ordinary text.
        if (at < line.size() && line[at] == '"') {
            std::string field;
            std::size_t next = at + 1;
            for (;;) {
                const std::size_t quote = line.find('"', next);
                if (quote == std::string_view::npos) {
                    return fail("a quoted field without its closing quote");
                }
                field.append(line.substr(next, quote - next));
                // A doubled quote stands for one quote inside the field: "a""b" in the file
                // becomes a"b.
                if (quote + 1 < line.size() && line[quote + 1] == '"') {
                    field.push_back('"');
                    next = quote + 2;
                    continue;
                }
                next = quote + 1;
                break;
            }
            if (next < line.size() && line[next] != ',') {
                return fail("text after a quoted field");
            }
            // The views into unquoted_ are taken once the line is split: its strings may move.
            quotedFields_.push_back(fields_.size());
            // An empty placeholder keeps the field's position until its text is filled in at the
            // end.
            fields_.emplace_back();
            unquoted_.push_back(std::move(field));
            at = next;
        } else {
            const std::size_t comma = line.find(',', at);
            fields_.push_back(
                line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
            at = comma == std::string_view::npos ? line.size() : comma;
        }
        if (at >= line.size()) {
            break;
        }
        ++at; // the comma
        // A comma at the very end means one more, empty field: "1,2," has three. Without this a
        // row whose last column is empty would come up one field short.
        if (at == line.size()) {
            fields_.emplace_back();
            break;
        }
    }
    // unquoted_ grows no more for this line, so views of its strings hold until the next split().
    // The other fields view the line itself and last only as long as its text.
    for (std::size_t quoted = 0; quoted < quotedFields_.size(); ++quoted) {
        fields_[quotedFields_[quoted]] = unquoted_[quoted];
    }
    return true;
}

// Returns false so that a check can refuse and leave in one statement; the failure takes the
// number of the line being read.
bool RecordingReader::fail(std::string what) {
    failure_ = Failure{line_, std::move(what)};
    return false;
}
