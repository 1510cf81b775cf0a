/*
 * Passes text from the calling thread to a file through a second thread, with pending_ as the
 * buffer between them. append adds to it under lock_, flush and the destructor set a flag and wake
 * the writer, and writerLoop swaps the buffer out and writes it. The first failure sets failed_,
 * which is not reset: append then returns early and the loop discards what it takes.
 */
#include "measure/RecordingFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<RecordingFile> RecordingFile::create(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) {
        return nullptr;
    }
    return std::unique_ptr<RecordingFile>(new RecordingFile(std::move(file), path));
}

RecordingFile::RecordingFile(UniqueFd file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {
    // Started last, since the thread uses the lock, the condition and the buffers at once.
    writer_ = std::thread(&RecordingFile::writerLoop, this);
}

RecordingFile::~RecordingFile() {
    {
        const std::lock_guard guard(lock_);
        closing_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

void RecordingFile::append(std::string_view text) {
    if (failed_) {
        return;
    }
    const std::lock_guard guard(lock_);
    pending_ += text;
}

void RecordingFile::flush() {
    {
        const std::lock_guard guard(lock_);
        flushRequested_ = true;
    }
    wake_.notify_one();
}

// The text is taken under the lock and written outside it, so Append never waits for the disk.
void RecordingFile::writerLoop() {
    std::string writing;
    for (;;) {
        bool closing = false;
        {
            std::unique_lock guard(lock_);
            wake_.wait_for(guard, FlushPeriod, [this] { return flushRequested_ || closing_; });
            flushRequested_ = false;
            // Read under the same lock as the swap, so the last round holds all text appended
            // before closing; read later, it could end the thread with text still pending.
            closing = closing_;
            writing.swap(pending_);
        }
        if (!writing.empty() && !failed_ && (!stillAtItsPath() || !writeAll(writing))) {
            cutToWholeLines();
            failed_ = true;
        }
        writing.clear();
        if (closing) {
            return;
        }
    }
}

bool RecordingFile::writeAll(const std::string& text) {
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(file_.get(), next, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        const std::string_view chunk(next, static_cast<std::size_t>(written));
        // With written_ at 10, writing "ab\ncd" finds the newline at 2: wholeLines_ becomes 13 and
        // written_ 15, so a later cut removes "cd".
        if (const auto newline = chunk.rfind('\n'); newline != std::string_view::npos) {
            wholeLines_ = written_ + static_cast<off_t>(newline) + 1;
        }
        written_ += written;
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

void RecordingFile::cutToWholeLines() {
    if (written_ != wholeLines_) {
        while (::ftruncate(file_.get(), wholeLines_) != 0 && errno == EINTR) {
        }
    }
}

bool RecordingFile::stillAtItsPath() const {
    struct stat opened {};
    struct stat named {};
    // A deleted file stays writable through its descriptor, so only the link count tells. A moved
    // or replaced one shows in the device and inode comparison below.
    if (::fstat(file_.get(), &opened) != 0 || opened.st_nlink == 0) {
        return false;
    }
    return ::stat(path_.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}
