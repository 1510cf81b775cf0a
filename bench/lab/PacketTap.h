#pragma once

#include <cstdint>
#include <vector>

// A packet socket on one device that keeps, for every ICMP echo request the kernel sends out
// through it, the kernel's timestamp (SO_TIMESTAMPNS, realtime clock) taken as the packet left
// for the device. Read after the run: the socket buffer holds thousands of small requests.
class PacketTap {
public:
    explicit PacketTap(unsigned interfaceIndex);
    ~PacketTap();
    PacketTap(const PacketTap&) = delete;
    PacketTap& operator=(const PacketTap&) = delete;

    // Nanoseconds on the realtime clock, in the order the requests went out; empties the socket.
    std::vector<std::int64_t> takeRequestTimes();

private:
    int descriptor = -1;
};
