#pragma once

#include "engine/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

// A file that text is appended to from the window thread without ever waiting for the disk: the
// text collects in memory and a writer thread of its own puts it into the file at least every
// FlushPeriod, at once when asked to, and all of it before the file closes.
//
// A write that fails (disk full, device gone) ends the writing for good: what is pending and
// whatever comes later is dropped, and writeFailed() says so. The file then ends on a whole line:
// the part of a line that got in before the failure is cut off again.
// A file deleted or moved away from its path counts as failed at the next write: whatever went on
// being written would be lost.
class RecordingFile {
public:
    static constexpr std::chrono::milliseconds FlushPeriod{500};

    // Creates the file or empties an existing one. Nothing when it cannot be opened for writing.
    static std::unique_ptr<RecordingFile> create(const std::string& path);

    // Writes everything still pending, then closes the file.
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    void append(std::string_view text);
    // Asks the writer to write what is pending now, without waiting for it.
    void flush();
    bool writeFailed() const { return failed_; }

private:
    RecordingFile(UniqueFd file, std::string path);
    void writerLoop();
    bool writeAll(const std::string& text);
    // After a failed write: cuts the file back to the end of its last whole line.
    void cutToWholeLines();
    // Whether the path still names the open file.
    bool stillAtItsPath() const;

    UniqueFd file_;
    std::string path_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::string pending_;         // guarded by lock_
    bool flushRequested_ = false; // guarded by lock_
    bool closing_ = false;        // guarded by lock_
    std::atomic<bool> failed_ = false;
    // Writer thread only: bytes in the file, and those up to the end of its last whole line.
    off_t written_ = 0;
    off_t wholeLines_ = 0;
    std::thread writer_;
};
