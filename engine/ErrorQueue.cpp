/*
 * Walks the control messages the kernel leaves beside a received message, once for a queued ICMP
 * error and once for the receive stamp. Each walk stops at the first control message of its kind
 * and keeps no state, so the two can run in either order on one header. The header must still hold
 * the control buffer and length the receive filled in, as the walks go by them.
 */
#include "engine/ErrorQueue.h"

#include "engine/IcmpPacket.h"
#include "engine/ReceiveClock.h"
#include "engine/SocketAddress.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <linux/errqueue.h>
#include <netinet/in.h>

namespace {

// CMSG_NXTHDR takes a mutable header although it only reads it.
cmsghdr* nextControl(const msghdr& header, cmsghdr* control) {
    return CMSG_NXTHDR(const_cast<msghdr*>(&header), control);
}

} // namespace

std::optional<ErrorQueue::IcmpError> ErrorQueue::icmpErrorOf(const msghdr& header) {
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
         control = nextControl(header, control)) {
        const bool v4 = control->cmsg_level == SOL_IP && control->cmsg_type == IP_RECVERR;
        const bool v6 = control->cmsg_level == SOL_IPV6 && control->cmsg_type == IPV6_RECVERR;
        if (!v4 && !v6) {
            continue;
        }
        sock_extended_err error{};
        std::memcpy(&error, CMSG_DATA(control), sizeof error);
        // The record's family picks the origin that counts; any other origin ends the search at
        // once, without a look at later control messages.
        if (error.ee_origin != (v4 ? SO_EE_ORIGIN_ICMP : SO_EE_ORIGIN_ICMP6)) {
            return std::nullopt;
        }
        IcmpError queued{error.ee_type, error.ee_code, {}, 0};
        // The IPv4 type also covers unreachable hosts and ports, so the code must match too; the
        // IPv6 type stands for this one error.
        const bool tooBig = v4 ? error.ee_type == IcmpPacket::DestinationUnreachableType &&
                                     error.ee_code == IcmpPacket::FragmentationNeededCode
                               : error.ee_type == IcmpPacket::V6PacketTooBigType;
        if (tooBig) {
            queued.mtu = error.ee_info;
        }
        // The source of the ICMP message follows the error as a socket address.
        if (control->cmsg_len > CMSG_LEN(sizeof error)) {
            sockaddr_storage offender{};
            // The copy is bounded by both the bytes present and the storage: a 16-byte sockaddr_in
            // copies 16 bytes and leaves the rest zero.
            std::memcpy(&offender, CMSG_DATA(control) + sizeof error,
                        std::min<std::size_t>(control->cmsg_len - CMSG_LEN(sizeof error), sizeof offender));
            queued.reporterAddress = fromSocketAddress(offender);
        }
        return queued;
    }
    return std::nullopt;
}

std::chrono::nanoseconds ErrorQueue::monotonicReceiveTime(const msghdr& header) {
    const SystemClockReadings clocks;
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
         control = nextControl(header, control)) {
        if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            // Copied out because control data need not be aligned for a timespec.
            std::memcpy(&stamp, CMSG_DATA(control), sizeof stamp);
            return ReceiveClock::monotonicFromRealtime(
                std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec), clocks);
        }
    }
    return clocks.monotonic();
}
