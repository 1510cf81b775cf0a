#include "measure/ResultHandOff.h"

ResultHandOff::ResultHandOff() {
    bufferA_.reserve(Capacity);
    bufferB_.reserve(Capacity);
}

void ResultHandOff::OnPingResult(std::int64_t sendTime, std::int32_t code, std::int32_t rttMicroseconds) {
    OnPingResult(PingResult{sendTime, code, rttMicroseconds});
}

void ResultHandOff::OnPingResult(const PingResult& result) {
    const std::lock_guard guard(lock_);
    if (current_->size() < Capacity) {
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
    current_->clear();
    return filled;
}
