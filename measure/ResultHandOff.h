#pragma once

#include "engine/PingResult.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

// Carries results from the pinger's worker to the window thread: the worker appends to the
// current buffer while the window reads the other; a swap under a short lock exchanges them.
// The buffer that stops being current is written again only after a later switch, which the
// window thread makes once it has finished reading, so a batch is never read while written.
// Nothing is allocated after construction; a buffer keeps resident only as much as it ever held.
class ResultHandOff {
public:
    // A host's: 100 s of results at the shortest interval.
    static constexpr int Capacity = 10000;

    explicit ResultHandOff(int capacity = Capacity);

    int capacity() const { return capacity_; }
    // Lays the buffers out for this many results, empty. Only while no worker delivers: it
    // allocates when the capacity changes.
    void setCapacity(int capacity);

    // Worker thread. Appends in constant time; drops the result when the buffer is full.
    void OnPingResult(std::int64_t sendTime, std::int32_t code, std::int32_t rttMicroseconds);
    // The same with the failure's cause and reporter.
    void OnPingResult(const PingResult& result);
    // Window thread. Makes the other buffer current and hands over what the worker put in the
    // old one, in the order it came; valid until the next swap or discard.
    std::span<const PingResult> SwapResultBuffers();
    // Window thread. Drops whatever came in since the last swap.
    void DiscardResults();

private:
    // Makes the other buffer current with nothing in it; returns the old one's results.
    std::span<const PingResult> switchBuffers();

    int capacity_;
    // Each reserved for capacity_ results when laid out.
    std::vector<PingResult> bufferA_;
    std::vector<PingResult> bufferB_;
    std::vector<PingResult>* current_ = &bufferA_;
    std::mutex lock_;
};
