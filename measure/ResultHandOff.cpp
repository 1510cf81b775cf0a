/*
 * Flips between two fixed buffers under one lock, which is held for a single append or a flip, not
 * while a batch is read.
 */
#include "measure/ResultHandOff.h"

void ResultHandOff::OnPingResult(std::int64_t sendTime, std::int32_t code, std::int32_t rttMicroseconds) {
    OnPingResult(PingResult{sendTime, code, rttMicroseconds});
}

void ResultHandOff::OnPingResult(const PingResult& result) {
    const std::lock_guard guard(lock_);
    if (count_ < Capacity) {
        current_[count_] = result;
        ++count_;
    }
}

std::span<const PingResult> ResultHandOff::SwapResultBuffers() {
    return switchBuffers();
}

// The batch from the last swap becomes the write buffer again, so the caller must be done with it.
void ResultHandOff::DiscardResults() {
    switchBuffers();
}

std::span<const PingResult> ResultHandOff::switchBuffers() {
    const std::lock_guard guard(lock_);
    const PingResult* filled = current_;
    const std::int32_t filledCount = count_;
    current_ = current_ == bufferA_.data() ? bufferB_.data() : bufferA_.data();
    count_ = 0;
    return {filled, static_cast<std::size_t>(filledCount)};
}
