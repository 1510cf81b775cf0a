/*
 * Sends a fixed number of IPv4 echo requests on a steady grid, sleeping to an absolute deadline
 * before each one after the first. Replies are not read. A failed socket gives 1, a finished run
 * 0.
 */
#include "bench/lab/ReferenceSender.h"

#include "tests/lab/fixture/LabPacket.h"

#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int runReferenceSender(int intervalMs, int count, const char* host) {
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (descriptor < 0) {
        std::perror("reference sender: socket");
        return 1;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = LabPacket::addressFromText(host);
    timespec deadline{};
    for (int index = 0; index < count; ++index) {
        // The grid starts when the first send has returned: a socket's first send does one-off
        // work that would otherwise show as an offset of every later send.
        while (index > 0 && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
        }
        LabPacket::IcmpMessage request;
        request.type = LabPacket::EchoRequestType;
        // Sequences start at 1 and wrap to 0 at the 65536th request.
        request.sequence = static_cast<std::uint16_t>(index + 1);
        request.data = LabPacket::expectedEchoData(static_cast<std::uint32_t>(index + 1), 32);
        const auto datagram = LabPacket::buildIcmp(request);
        // The kernel adds the IP header on this kind of socket, so the one in the built packet is
        // skipped.
        sendto(descriptor, datagram.data() + LabPacket::IpHeaderSize,
               datagram.size() - LabPacket::IpHeaderSize, 0, reinterpret_cast<const sockaddr*>(&target),
               sizeof target);
        if (index == 0) {
            clock_gettime(CLOCK_MONOTONIC, &deadline);
        }
        // Advancing the previous deadline, not the current time, keeps a late wake-up from
        // shifting later sends.
        deadline.tv_nsec += static_cast<long>(intervalMs) * 1'000'000;
        // clock_nanosleep rejects tv_nsec of a full second or more, and the retry loop above would
        // then never end. For example, 995,000,000 plus 10 ms becomes 5,000,000 and one more
        // second.
        while (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_nsec -= 1'000'000'000;
            ++deadline.tv_sec;
        }
    }
    close(descriptor);
    return 0;
}
