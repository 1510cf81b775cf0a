#pragma once

#include "measure/RecordingReader.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

// Reads a recording file on a thread of its own, so that a file of millions of rows never holds
// up the window: the window asks how far it got, and takes the recording, or what kept it from
// being read, once it has finished; a load destroyed before then stops at its next piece. Only a
// regular file is read: anything else could keep the thread, and the window that waits for it.
// Running out of memory refuses the file.
class RecordingLoad {
public:
    // What the read came to: the recording, or the reason it was refused ("line 3: seq 1 twice",
    // "not a regular file", or the system's word for a file that cannot be opened or read, or for
    // memory running out).
    struct Outcome {
        std::optional<Recording> recording;
        std::string problem;
    };

    explicit RecordingLoad(std::string path);
    // Stops a read still going at its next piece and waits for the thread.
    ~RecordingLoad();
    RecordingLoad(const RecordingLoad&) = delete;
    RecordingLoad& operator=(const RecordingLoad&) = delete;

    // The share of the file's bytes read so far, 0 to 1.
    double progress() const;
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // Once finished: hands the outcome over.
    Outcome take();

private:
    void readFile();
    // The problem, or empty when outcome_ holds the recording.
    std::string read();

    std::string path_;
    std::atomic<std::uint64_t> size_ = 0;
    std::atomic<std::uint64_t> done_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> finished_ = false;
    // Written by the thread before finished_ is set, read by the window after.
    Outcome outcome_;
    std::thread thread_;
};
