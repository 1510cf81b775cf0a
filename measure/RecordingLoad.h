#pragma once

#include "measure/RecordingReader.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

// Reads a recording file on a thread of its own, so that a file of millions of rows never holds
// up the window: the window asks how far it got, may cancel it, and takes the recording, or what
// kept it from being read, once it has finished.
class RecordingLoad {
public:
    // What the read came to: the recording, or the reason it was refused ("line 3: seq 1 twice",
    // or the system's word for a file that cannot be opened or read).
    struct Outcome {
        std::optional<Recording> recording;
        std::string problem;
        bool cancelled = false;
    };

    explicit RecordingLoad(std::string path);
    // Cancels a read still going and waits for the thread.
    ~RecordingLoad();
    RecordingLoad(const RecordingLoad&) = delete;
    RecordingLoad& operator=(const RecordingLoad&) = delete;

    // The share of the file's bytes read so far, 0 to 1.
    double progress() const;
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // The read stops at its next piece; the outcome says it was cancelled.
    void cancel() { cancelled_ = true; }
    // Once finished: hands the outcome over.
    Outcome take();

private:
    void readFile();

    std::string path_;
    std::atomic<std::uint64_t> size_ = 0;
    std::atomic<std::uint64_t> done_ = 0;
    std::atomic<bool> cancelled_ = false;
    std::atomic<bool> finished_ = false;
    // Written by the thread before finished_ is set, read by the window after.
    Outcome outcome_;
    std::thread thread_;
};
