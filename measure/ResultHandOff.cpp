/*
 * Two buffers take turns under one lock: results go into the current one, and a switch hands the
 * filled one out as a view while the other starts empty. The lock covers the switch but not the
 * reading, which relies on no second switch coming before the reader is done.
 */
#include "measure/ResultHandOff.h"

ResultHandOff::ResultHandOff(int capacity) : capacity_(capacity) {
    bufferA_.reserve(static_cast<std::size_t>(capacity_));
    bufferB_.reserve(static_cast<std::size_t>(capacity_));
}

void ResultHandOff::setCapacity(int capacity) {
    const std::lock_guard guard(lock_);
    if (capacity != capacity_) {
        capacity_ = capacity;
        // Fresh buffers: reserving less would keep the larger ones.
        bufferA_ = std::vector<PingResult>();
        bufferB_ = std::vector<PingResult>();
        bufferA_.reserve(static_cast<std::size_t>(capacity_));
        bufferB_.reserve(static_cast<std::size_t>(capacity_));
    }
    bufferA_.clear();
    bufferB_.clear();
    current_ = &bufferA_;
}

void ResultHandOff::OnPingResult(std::int64_t sendTime, std::int32_t code, std::int32_t rttMicroseconds) {
    OnPingResult(PingResult{sendTime, code, rttMicroseconds});
}

void ResultHandOff::OnPingResult(const PingResult& result) {
    const std::lock_guard guard(lock_);
    // Stays within the reserved size, so push_back never reallocates; when full, the earliest
    // results are kept.
    if (current_->size() < static_cast<std::size_t>(capacity_)) {
        current_->push_back(result);
    }
}

std::span<const PingResult> ResultHandOff::SwapResultBuffers() {
    return switchBuffers();
}

void ResultHandOff::DiscardResults() {
    switchBuffers();
}

std::span<const PingResult> ResultHandOff::switchBuffers() {
    const std::lock_guard guard(lock_);
    const std::vector<PingResult>& filled = *current_;
    current_ = current_ == &bufferA_ ? &bufferB_ : &bufferA_;
    // Ends the view handed out by the previous switch; the reserved memory stays.
    current_->clear();
    return filled;
}
