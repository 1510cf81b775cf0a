#include "engine/IcmpSocket.h"

#include "engine/ErrorQueue.h"
#include "engine/SocketAddress.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace {

// What every probe carries unless its options say otherwise; a probe that differs says so in a
// control message of its own send.
constexpr int Ttl = ProbeOptions::DefaultTtl;
constexpr int TypeOfService = 0;
// Many unread 64 KB replies must fit while the worker waits on an older request.
constexpr int ReceiveBufferBytes = 8 * 1024 * 1024;
constexpr int SendBufferBytes = 1024 * 1024;

} // namespace

SocketAccess IcmpSocket::open(IcmpTransportOptions::SocketKinds kinds, IpAddress::Family family,
                              IcmpTransportOptions::DatagramSockets datagramSockets,
                              const IpAddress& sourceAddress) {
    using Kinds = IcmpTransportOptions::SocketKinds;
    using Sockets = IcmpTransportOptions::DatagramSockets;
    fd_.reset();
    sendFd_.reset();
    fragmentation_ = ProbeOptions::Fragmentation::Allowed;
    interfaceIndex_ = 0;
    typeOfService_ = 0;
    lookupConfirmed_ = false;
    refusedOption_ = RefusedOption::None;
    access_ = SocketAccess::Denied;
    openError_ = EACCES;
    if (family == IpAddress::Family::None) {
        openError_ = EAFNOSUPPORT;
        access_ = SocketAccess::Failed;
        return access_;
    }
    family_ = family;
    const int domain = family == IpAddress::Family::V6 ? AF_INET6 : AF_INET;
    const int protocol = family == IpAddress::Family::V6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP;
    // The datagram socket needs no privilege where net.ipv4.ping_group_range holds our group (it
    // governs ICMPv6 datagram sockets too); otherwise socket() fails with EACCES. The raw socket
    // needs CAP_NET_RAW (EPERM without it). Any other error (no IPv6 in this kernel, no free
    // descriptor) is the one worth telling, whichever kind it came from.
    const auto attempt = [&](int type, SocketAccess kind) {
        fd_.reset(socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
        if (fd_.valid()) {
            access_ = kind;
            openError_ = 0;
        } else if (errno != EPERM && errno != EACCES) {
            access_ = SocketAccess::Failed;
            openError_ = errno;
        } else if (access_ != SocketAccess::Failed) {
            openError_ = errno;
        }
    };
    if (kinds == Kinds::DatagramThenRaw || kinds == Kinds::DatagramOnly) {
        attempt(SOCK_DGRAM, SocketAccess::Datagram);
    }
    if (!fd_.valid() && (kinds == Kinds::DatagramThenRaw || kinds == Kinds::RawOnly)) {
        attempt(SOCK_RAW, SocketAccess::Raw);
    }
    if (!fd_.valid()) {
        return access_;
    }
    errno = 0;
    bool ready = configure(fd_.get()) && configureBuffers(fd_.get());
    const bool bindsSource = !sourceAddress.isNone();
    if (ready && access_ == SocketAccess::Datagram && datagramSockets != Sockets::Joined) {
        ready = openPair(datagramSockets == Sockets::ReceiverBoundFirst, sourceAddress);
    } else if (ready) {
        ready = access_ != SocketAccess::Datagram || askForErrors(fd_.get());
        if (ready && bindsSource) {
            // A raw socket sends from the address it is bound to; a datagram socket also takes an
            // identifier of the kernel's choice with it, as at its first send.
            errno = bindTo(fd_.get(), sourceAddress);
            ready = errno == 0;
            refusedOption_ = ready ? RefusedOption::None : RefusedOption::Source;
        }
    }
    if (!ready) {
        openError_ = errno != 0 ? errno : EINVAL;
        fd_.reset();
        sendFd_.reset();
        access_ = SocketAccess::Failed;
        return access_;
    }
    buffer_.assign(ReceiveBytes, std::byte{0});
    return access_;
}

// fd_, open and configured, becomes the sending socket, and a reading socket that asks for errors
// is bound to the same identifier beside it (after it, unless receiverBoundFirst). The identifier
// is the kernel's choice, one no other ICMP socket holds. Where the kernel will not let the two
// share it, fd_ alone reads, sends and asks for errors.
bool IcmpSocket::openPair(bool receiverBoundFirst, const IpAddress& sourceAddress) {
    const bool v6 = family_ == IpAddress::Family::V6;
    UniqueFd reader(socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP}));
    if (!reader.valid() || !configure(reader.get()) || !configureBuffers(reader.get()) ||
        !askForErrors(reader.get())) {
        return false;
    }
    const UniqueFd& first = receiverBoundFirst ? reader : fd_;
    const UniqueFd& second = receiverBoundFirst ? fd_ : reader;
    // The source address, or any; the kernel refuses an address this machine does not have.
    const IpAddress local = !sourceAddress.isNone() ? sourceAddress
                            : v6                    ? IpAddress::fromV6({})
                                                    : IpAddress::fromV4({});
    sockaddr_storage address{};
    const socklen_t length = toSocketAddress(local, 0, address);
    const int on = 1;
    const int off = 0;
    int bindError = 0;
    const auto share = [&](const UniqueFd& end) {
        if (setsockopt(end.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            return false;
        }
        if (bind(end.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            bindError = errno;
            return false;
        }
        return true;
    };
    // Port 0 asks the kernel for a free identifier; getsockname tells which (the port field holds
    // it in both families).
    socklen_t boundLength = sizeof address;
    const bool firstBound = share(first);
    const bool paired = firstBound &&
                        getsockname(first.get(), reinterpret_cast<sockaddr*>(&address), &boundLength) == 0 &&
                        share(second);
    // Neither socket may be shared any longer, whatever happened: a third one binding the
    // identifier now gets EADDRINUSE.
    const bool closed = setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) == 0 &&
                        setsockopt(reader.get(), SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) == 0;
    if (!closed) {
        return false;
    }
    if (!firstBound && bindError != 0 && !sourceAddress.isNone()) {
        // The address itself was refused, which one socket alone cannot mend.
        refusedOption_ = RefusedOption::Source;
        errno = bindError;
        return false;
    }
    if (!paired) {
        if (!askForErrors(fd_.get())) {
            return false;
        }
        // The sending socket alone reads too; it was bound above unless it was to be second.
        if (!sourceAddress.isNone() && !(firstBound && &first == &fd_)) {
            errno = bindTo(fd_.get(), sourceAddress);
            if (errno != 0) {
                refusedOption_ = RefusedOption::Source;
                return false;
            }
        }
        return true;
    }
    sendFd_ = std::move(fd_);
    fd_ = std::move(reader);
    return true;
}

bool IcmpSocket::configure(int fd) {
    if (family_ == IpAddress::Family::V6) {
        return configureV6(fd);
    }
    const int noFragmentBit = IP_PMTUDISC_DONT;
    if (setsockopt(fd, SOL_IP, IP_TTL, &Ttl, sizeof Ttl) != 0 ||
        setsockopt(fd, SOL_IP, IP_TOS, &TypeOfService, sizeof TypeOfService) != 0 ||
        // Without the DF bit: a size above the path MTU is fragmented instead of refused.
        setsockopt(fd, SOL_IP, IP_MTU_DISCOVER, &noFragmentBit, sizeof noFragmentBit) != 0) {
        return false;
    }
    if (access_ == SocketAccess::Datagram) {
        return true;
    }
    // A raw ICMP socket sees every ICMP packet of the host, our own looped-back requests
    // included; let through only echo replies and the errors that can quote a request.
    icmp_filter filter{};
    filter.data = ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED) |
                    (1U << ICMP_PARAMETERPROB));
    return setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
}

std::optional<std::uint16_t> IcmpSocket::datagramIdentifier() {
    if (access_ != SocketAccess::Datagram || !fd_.valid()) {
        return std::nullopt;
    }
    const int sender = sendFd_.valid() ? sendFd_.get() : fd_.get();
    // The port field holds the identifier in both families, in network order as on the wire.
    const auto bound = [&]() -> std::optional<std::uint16_t> {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(sender, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return std::nullopt;
        }
        const in_port_t port = address.ss_family == AF_INET6
                                   ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                                   : reinterpret_cast<const sockaddr_in*>(&address)->sin_port;
        return port != 0 ? std::optional<std::uint16_t>(ntohs(port)) : std::nullopt;
    };
    if (std::optional<std::uint16_t> identifier = bound()) {
        return identifier;
    }
    // A lone socket gets its identifier at its first send; port 0 takes the same free one now,
    // without SO_REUSEADDR, so no other socket can share it.
    sockaddr_storage any{};
    socklen_t length = 0;
    if (family_ == IpAddress::Family::V6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&any);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_any;
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&any);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof *v4;
    }
    if (bind(sender, reinterpret_cast<const sockaddr*>(&any), length) != 0) {
        return std::nullopt;
    }
    return bound();
}

int IcmpSocket::keepEchoRepliesOf(std::uint16_t identifier) {
    if (access_ != SocketAccess::Raw || !fd_.valid()) {
        return 0;
    }
    // An IPv4 raw socket reads the IP header first, whose length the ICMP header follows; an
    // ICMPv6 socket reads from the ICMPv6 header on. An echo reply of another identifier is
    // dropped; anything else passes on to the ICMP filter's choice.
    const bool v6 = family_ == IpAddress::Family::V6;
    const std::uint32_t echoReply = v6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY;
    std::array<sock_filter, 7> program{{
        v6 ? sock_filter BPF_STMT(BPF_LDX | BPF_IMM, 0) : sock_filter BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, echoReply, 0, 2),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    }};
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return setsockopt(fd_.get(), SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0 ? 0 : errno;
}

bool IcmpSocket::configureV6(int fd) {
    const int trafficClass = TypeOfService;
    const int noPathMtuDiscovery = IPV6_PMTUDISC_DONT;
    if (setsockopt(fd, SOL_IPV6, IPV6_UNICAST_HOPS, &Ttl, sizeof Ttl) != 0 ||
        setsockopt(fd, SOL_IPV6, IPV6_TCLASS, &trafficClass, sizeof trafficClass) != 0 ||
        // As for IPv4: a size above the path MTU leaves fragmented instead of refused.
        setsockopt(fd, SOL_IPV6, IPV6_MTU_DISCOVER, &noPathMtuDiscovery, sizeof noPathMtuDiscovery) != 0) {
        return false;
    }
    if (access_ == SocketAccess::Datagram) {
        return true;
    }
    // The kernel computes and verifies the checksum of a raw ICMPv6 socket itself. Like the IPv4
    // raw socket it sees every ICMPv6 packet of the host: pass echo replies and the four errors.
    icmp6_filter filter{};
    ICMP6_FILTER_SETBLOCKALL(&filter);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
    ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
    ICMP6_FILTER_SETPASS(ICMP6_PACKET_TOO_BIG, &filter);
    ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
    ICMP6_FILTER_SETPASS(ICMP6_PARAM_PROB, &filter);
    return setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) == 0;
}

// Datagram sockets hear of ICMP errors only through the error queue.
bool IcmpSocket::askForErrors(int fd) {
    const int on = 1;
    if (family_ == IpAddress::Family::V6) {
        return setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on) == 0;
    }
    return setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on) == 0;
}

bool IcmpSocket::configureBuffers(int fd) {
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        return false;
    }
    // SO_RCVBUFFORCE passes net.core.rmem_max when we hold CAP_NET_ADMIN; SO_RCVBUF is capped by it.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBufferBytes, sizeof ReceiveBufferBytes) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SendBufferBytes, sizeof SendBufferBytes);
    return true;
}

int IcmpSocket::sendTo(const IpAddress& destinationAddress, std::span<const std::byte> message,
                       const ProbeOptions& options) {
    if (!fd_.valid()) {
        return EACCES;
    }
    if (destinationAddress.family() != family_) {
        return EAFNOSUPPORT;
    }
    sockaddr_storage destination{};
    const socklen_t destinationLength = toSocketAddress(destinationAddress, 0, destination);
    if (options.fragmentation != fragmentation_) {
        if (const int error = applyFragmentation(options.fragmentation); error != 0) {
            return error;
        }
    }
    const int sender = sendFd_.valid() ? sendFd_.get() : fd_.get();
    if (int error = 0; applyWay(options, error) != RefusedOption::None) {
        return error;
    }
    iovec data{const_cast<std::byte*>(message.data()), message.size()};
    msghdr header{};
    header.msg_name = &destination;
    header.msg_namelen = destinationLength;
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    // A TTL (hop limit) of the probe's own rides on this send alone; the socket keeps its own.
    alignas(cmsghdr) std::byte control[CMSG_SPACE(sizeof(int))] = {};
    if (options.ttl != Ttl) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* item = CMSG_FIRSTHDR(&header);
        const bool v6 = family_ == IpAddress::Family::V6;
        item->cmsg_level = v6 ? SOL_IPV6 : SOL_IP;
        item->cmsg_type = v6 ? IPV6_HOPLIMIT : IP_TTL;
        item->cmsg_len = CMSG_LEN(sizeof(int));
        const int ttl = options.ttl;
        std::memcpy(CMSG_DATA(item), &ttl, sizeof ttl);
    }
    for (;;) {
        const ssize_t sent = sendmsg(sender, &header, 0);
        if (sent >= 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// PMTUDISC_PROBE sets DF (IPv6: sends unfragmented) yet ignores the MTU the kernel cached for
// the path, so each probe meets the link that is too small and its router's answer. The reading
// socket is set too: the kernel queues a "fragmentation needed" only for a socket that asked for
// path MTU discovery, and that is the socket it finds for the identifier, the reading one.
int IcmpSocket::applyFragmentation(ProbeOptions::Fragmentation fragmentation) {
    const bool v6 = family_ == IpAddress::Family::V6;
    const bool forbidden = fragmentation == ProbeOptions::Fragmentation::Forbidden;
    const int discovery = v6 ? (forbidden ? IPV6_PMTUDISC_PROBE : IPV6_PMTUDISC_DONT)
                             : (forbidden ? IP_PMTUDISC_PROBE : IP_PMTUDISC_DONT);
    const int dontFragment = forbidden ? 1 : 0;
    for (const UniqueFd* socket : {&fd_, &sendFd_}) {
        if (!socket->valid()) {
            continue;
        }
        const bool set =
            v6 ? setsockopt(socket->get(), SOL_IPV6, IPV6_MTU_DISCOVER, &discovery, sizeof discovery) == 0 &&
                     setsockopt(socket->get(), SOL_IPV6, IPV6_DONTFRAG, &dontFragment, sizeof dontFragment) ==
                         0
               : setsockopt(socket->get(), SOL_IP, IP_MTU_DISCOVER, &discovery, sizeof discovery) == 0;
        if (!set) {
            return errno;
        }
    }
    fragmentation_ = fragmentation;
    return 0;
}

RefusedOption IcmpSocket::prepare(const ProbeOptions& options, int& error) {
    error = 0;
    if (!fd_.valid()) {
        error = EBADF;
        return RefusedOption::None;
    }
    if (options.fragmentation != fragmentation_) {
        error = applyFragmentation(options.fragmentation);
        if (error != 0) {
            return RefusedOption::Fragmentation;
        }
    }
    return applyWay(options, error);
}

// The interface and the type of service stay set on the sending socket until a probe differs.
// IP_UNICAST_IF and IPV6_UNICAST_IF both take the index in network order.
RefusedOption IcmpSocket::applyWay(const ProbeOptions& options, int& error) {
    const bool v6 = family_ == IpAddress::Family::V6;
    const int sender = sendFd_.valid() ? sendFd_.get() : fd_.get();
    error = 0;
    if (options.interfaceIndex != interfaceIndex_) {
        const std::uint32_t index = htonl(options.interfaceIndex);
        if (setsockopt(sender, v6 ? SOL_IPV6 : SOL_IP, v6 ? IPV6_UNICAST_IF : IP_UNICAST_IF, &index,
                       sizeof index) != 0) {
            error = errno;
            return RefusedOption::Interface;
        }
        interfaceIndex_ = options.interfaceIndex;
    }
    if (options.typeOfService != typeOfService_) {
        const int typeOfService = options.typeOfService;
        if (setsockopt(sender, v6 ? SOL_IPV6 : SOL_IP, v6 ? IPV6_TCLASS : IP_TOS, &typeOfService,
                       sizeof typeOfService) != 0) {
            error = errno;
            return RefusedOption::TypeOfService;
        }
        typeOfService_ = options.typeOfService;
    }
    return RefusedOption::None;
}

void IcmpSocket::close() {
    fd_.reset();
    sendFd_.reset();
}

void IcmpSocket::clearPendingError() {
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
}

bool IcmpSocket::hasQueuedError() const {
    pollfd descriptor{fd_.get(), 0, 0};
    return poll(&descriptor, 1, 0) > 0 && (descriptor.revents & POLLERR) != 0;
}

int IcmpSocket::joinOnSendingSocket() {
    if (!sendFd_.valid()) {
        return 0;
    }
    fd_ = std::move(sendFd_);
    return askForErrors(fd_.get()) ? 0 : errno;
}

std::optional<IcmpSocket::Received> IcmpSocket::receiveStray() {
    return sendFd_.valid() ? receiveFrom(sendFd_.get(), Queue::Replies) : std::nullopt;
}

std::optional<IcmpSocket::Received> IcmpSocket::receive(Queue queue) {
    auto received = queue == Queue::Replies ? receiveBatched() : receiveFrom(fd_.get(), queue);
    if (received && queue == Queue::Replies) {
        // The kernel handed this packet to the socket bound last.
        lookupConfirmed_ = true;
    }
    return received;
}

bool IcmpSocket::takeReportedError() {
    return std::exchange(reportedError_, false);
}

std::optional<IcmpSocket::Received> IcmpSocket::receiveBatched() {
    if (batchNext_ == batchCount_) {
        // A batch that came short emptied the queue: its end stands for the read that would
        // have found nothing.
        if (std::exchange(batchEmptiedQueue_, false) || !readBatch()) {
            return std::nullopt;
        }
    }
    const std::size_t index = batchNext_++;
    const msghdr& header = batchHeaders_[index].msg_hdr;
    return decode(Queue::Replies, header,
                  std::span<const std::byte>(batch_[index].data.get(), batchHeaders_[index].msg_len),
                  batch_[index].peer);
}

bool IcmpSocket::readBatch() {
    batchCount_ = 0;
    batchNext_ = 0;
    if (!fd_.valid()) {
        return false;
    }
    int count = -1;
    // As for a single read: a pending ICMP error is reported once, on the first read after it.
    for (int attempt = 0; attempt < 3 && count < 0; ++attempt) {
        for (std::size_t index = 0; index < BatchSize; ++index) {
            Slot& slot = batch_[index];
            if (!slot.data) {
                slot.data = std::make_unique_for_overwrite<std::byte[]>(ReceiveBytes);
            }
            slot.iov = iovec{slot.data.get(), ReceiveBytes};
            msghdr& header = batchHeaders_[index].msg_hdr;
            header = msghdr{};
            header.msg_name = &slot.peer;
            header.msg_namelen = sizeof slot.peer;
            header.msg_iov = &slot.iov;
            header.msg_iovlen = 1;
            header.msg_control = slot.control;
            header.msg_controllen = sizeof slot.control;
            batchHeaders_[index].msg_len = 0;
        }
        count = recvmmsg(fd_.get(), batchHeaders_.data(), BatchSize, MSG_DONTWAIT, nullptr);
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return false;
            }
            reportedError_ = true;
        }
    }
    if (count <= 0) {
        return false;
    }
    batchCount_ = static_cast<std::size_t>(count);
    batchEmptiedQueue_ = batchCount_ < BatchSize;
    return true;
}

std::optional<IcmpSocket::Received> IcmpSocket::receiveFrom(int fd, Queue queue) {
    if (fd < 0 || (queue == Queue::Errors && access_ != SocketAccess::Datagram)) {
        return std::nullopt;
    }
    sockaddr_storage peer{};
    iovec data{buffer_.data(), buffer_.size()};
    alignas(cmsghdr) std::byte control[ControlBytes];
    msghdr header{};
    const int flags = MSG_DONTWAIT | (queue == Queue::Errors ? MSG_ERRQUEUE : 0);
    ssize_t length = -1;
    // A datagram socket reports a pending ICMP error once on an ordinary read (and clears it);
    // the error itself waits in the error queue, so one more read goes on to the next reply.
    for (int attempt = 0; attempt < 3 && length < 0; ++attempt) {
        header = msghdr{};
        header.msg_name = &peer;
        header.msg_namelen = sizeof peer;
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        length = recvmsg(fd, &header, flags);
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return std::nullopt;
        }
        if (length < 0 && queue == Queue::Replies) {
            reportedError_ = true;
        }
    }
    if (length < 0) {
        return std::nullopt;
    }
    return decode(queue, header, std::span<const std::byte>(buffer_).first(static_cast<std::size_t>(length)),
                  peer);
}

IcmpSocket::Received IcmpSocket::decode(Queue queue, const msghdr& header, std::span<const std::byte> bytes,
                                        const sockaddr_storage& peer) const {
    Received received;
    received.receivedAt = ErrorQueue::monotonicReceiveTime(header);
    if (queue == Queue::Errors) {
        // Errors the kernel raised itself (a local MTU refusal and the like) quote nothing of the
        // request; the send that caused them already failed.
        if (const auto error = ErrorQueue::icmpErrorOf(header)) {
            received.message = IcmpPacket::decodeDatagramError(bytes, fromSocketAddress(peer));
            received.message.errorType = error->type;
            received.message.errorCode = error->code;
            received.message.reporterAddress = error->reporterAddress;
            received.message.mtu = error->mtu;
        }
    } else if (access_ == SocketAccess::Datagram) {
        received.message = IcmpPacket::decodeDatagramReply(bytes, fromSocketAddress(peer));
    } else if (family_ == IpAddress::Family::V6) {
        received.message = IcmpPacket::decodeRawIcmp6(bytes, fromSocketAddress(peer));
    } else {
        received.message = IcmpPacket::decodeRawPacket(bytes);
    }
    return received;
}
