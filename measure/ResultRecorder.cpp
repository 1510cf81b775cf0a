/*
 * Writes a run's rows to the file at the target path: setTarget chooses the path, begin creates
 * the file with its header, and record appends to it. Without an open file, record and flush do
 * nothing.
 */
#include "measure/ResultRecorder.h"

#include "measure/ResultCsv.h"

#include <utility>

void ResultRecorder::setTarget(std::string path) {
    file_.reset();
    target_ = std::move(path);
}

bool ResultRecorder::begin(ResultCsv::Columns columns, std::string probe) {
    file_.reset();
    columns_ = columns;
    probe_ = std::move(probe);
    if (target_.empty()) {
        return false;
    }
    file_ = RecordingFile::create(target_);
    if (!file_) {
        return false;
    }
    ResultCsv::writeRecordingHeader(rows_, columns_, probe_);
    file_->append(rows_.takeText());
    return true;
}

void ResultRecorder::record(const ResultRow& row, const ResultCsv::Host& host, std::optional<int> hop) {
    if (!file_) {
        return;
    }
    // Uses the columns and probe kept by begin, so rows match the header.
    ResultCsv::writeRecordingRow(rows_, row, host, columns_, hop, probe_);
    file_->append(rows_.text());
    rows_.clear();
}

void ResultRecorder::flush() {
    if (file_) {
        file_->flush();
    }
}

std::optional<std::string> ResultRecorder::takeWriteFailure() {
    if (!file_ || !file_->writeFailed()) {
        return std::nullopt;
    }
    file_.reset();
    // Clearing the target too means the failure is reported once and begin returns false until
    // setTarget gives a new path.
    return std::exchange(target_, {});
}
