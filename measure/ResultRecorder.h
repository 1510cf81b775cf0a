#pragma once

#include "measure/CsvWriter.h"
#include "measure/RecordingFile.h"
#include "measure/ResultCsv.h"
#include "measure/ResultRow.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

// Records the results of runs into the CSV file the user named, one row per counted result as it
// is counted. The file is written afresh, header first, by each begin; the window thread only
// formats rows, a RecordingFile does the writing.
class ResultRecorder {
public:
    // The file named for recording, as given; empty when none is.
    const std::string& target() const { return target_; }
    bool hasTarget() const { return !target_.empty(); }
    // Names the file for the next begin; an empty path stops recording. A file being written is
    // finished and closed first.
    void setTarget(std::string path);

    // Starts the target file afresh with the header row of those columns, and the probe column
    // holding probe on every row unless it is empty; false when it cannot be opened, and nothing
    // is recorded then.
    bool begin(ResultCsv::Columns columns = ResultCsv::Columns::Host, std::string probe = {});
    bool recording() const { return file_ != nullptr; }
    // A row of the host's: its name as typed and the address pinged; of a path's hop (by its
    // TTL) in a recording begun with its column: the path's host and whoever answered.
    void record(const ResultRow& row, const ResultCsv::Host& host, std::optional<int> hop = std::nullopt);
    // Puts everything recorded so far into the file soon, without waiting for it.
    void flush();

    // The target, once, when a write to it has failed since the last call. Recording has stopped
    // then and the target is cleared; the rows before the failure stay in the file as far as they got.
    std::optional<std::string> takeWriteFailure();

private:
    std::string target_;
    std::unique_ptr<RecordingFile> file_;
    ResultCsv::Columns columns_ = ResultCsv::Columns::Host;
    std::string probe_;
    CsvWriter rows_;
};
