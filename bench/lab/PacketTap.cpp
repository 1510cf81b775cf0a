/*
 * Records when ICMP and ICMPv6 echo requests leave through one interface, using kernel timestamps
 * attached to a packet socket's messages. The constructor sets up the socket, packets then queue
 * in its receive buffer while the sender runs, and takeRequestTimes drains that queue and filters
 * it afterwards. The tap must therefore exist before the first request is sent.
 */
#include "bench/lab/PacketTap.h"

#include "tests/lab/fixture/LabPacket.h"
#include "tests/lab/fixture/LabPacket6.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

PacketTap::PacketTap(unsigned interfaceIndex) {
    // SOCK_DGRAM removes the link-layer header, so the data starts at the IP header. ETH_P_ALL is
    // needed because outgoing packets are not delivered to sockets bound to one protocol.
    // Non-blocking mode is what lets the draining loop end.
    descriptor = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(), "packet socket");
    }
    const int on = 1;
    const int bufferSize = 32 << 20;
    sockaddr_ll device{};
    device.sll_family = AF_PACKET;
    device.sll_protocol = htons(ETH_P_ALL);
    device.sll_ifindex = static_cast<int>(interfaceIndex);
    // SO_RCVBUFFORCE may exceed the system's rmem_max limit but needs CAP_NET_ADMIN.
    if (setsockopt(descriptor, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
        setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize) != 0 ||
        bind(descriptor, reinterpret_cast<sockaddr*>(&device), sizeof device) != 0) {
        // Keep errno before close can change it; the destructor does not run when a constructor
        // throws, so the descriptor is closed here.
        const int error = errno;
        close(descriptor);
        throw std::system_error(error, std::generic_category(), "packet tap");
    }
}

PacketTap::~PacketTap() {
    close(descriptor);
}

std::vector<std::int64_t> PacketTap::takeRequestTimes() {
    std::vector<std::int64_t> times;
    std::vector<std::uint8_t> buffer(65536);
    alignas(cmsghdr) char control[256];
    for (;;) {
        sockaddr_ll from{};
        iovec data{buffer.data(), buffer.size()};
        // Rebuilt on each pass, since recvmsg overwrites the name and control lengths.
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = recvmsg(descriptor, &message, 0);
        // An empty queue ends the loop here with EAGAIN, as does any other error; the times
        // gathered so far are returned.
        if (length < 0) {
            return times;
        }
        if (from.sll_pkttype != PACKET_OUTGOING) {
            continue;
        }
        const auto packet = std::span(buffer).first(static_cast<std::size_t>(length));
        const auto icmp = LabPacket::parseIcmp(packet);
        const auto icmp6 = LabPacket6::parseIcmp(packet);
        const bool request = (icmp && icmp->type == LabPacket::EchoRequestType) ||
                             (icmp6 && icmp6->type == LabPacket6::EchoRequestType);
        if (!request) {
            continue;
        }
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                times.push_back(static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec);
            }
        }
    }
}
