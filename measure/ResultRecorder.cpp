#include "measure/ResultRecorder.h"

#include "measure/ResultCsv.h"

#include <utility>

void ResultRecorder::setTarget(std::string path) {
    file_.reset();
    target_ = std::move(path);
}

bool ResultRecorder::Begin() {
    file_.reset();
    if (target_.empty()) {
        return false;
    }
    file_ = RecordingFile::Create(target_);
    if (!file_) {
        return false;
    }
    ResultCsv::writeHeader(rows_);
    file_->Append(rows_.takeText());
    return true;
}

void ResultRecorder::Record(const ResultRow& row) {
    if (!file_) {
        return;
    }
    ResultCsv::writeRow(rows_, row);
    file_->Append(rows_.text());
    rows_.clear();
}

void ResultRecorder::Flush() {
    if (file_) {
        file_->Flush();
    }
}

std::optional<std::string> ResultRecorder::TakeWriteFailure() {
    if (!file_ || !file_->writeFailed()) {
        return std::nullopt;
    }
    file_.reset();
    return std::exchange(target_, {});
}
