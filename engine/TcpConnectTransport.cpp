#include "engine/TcpConnectTransport.h"

#include "engine/ErrorQueue.h"
#include "engine/FailureCause.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

namespace {

timespec toTimespec(std::chrono::nanoseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

// The ICMP error the kernel queued for a connect's SYN, read off the socket's error queue: its
// cause, the router that sent it and the kernel's receive stamp on the monotonic clock (now,
// where the message has none). Nothing when the queue holds no ICMP error.
struct QueuedError {
    FailureCause cause = FailureCause::Other;
    IpAddress reporterAddress;
    std::uint32_t mtu = 0;
    std::chrono::nanoseconds receivedAt{};
};

std::optional<QueuedError> readQueuedError(int fd, IpAddress::Family family) {
    alignas(cmsghdr) std::array<char, 512> controlBytes{};
    std::array<std::byte, 64> quoted{};
    iovec data{quoted.data(), quoted.size()};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = controlBytes.data();
    header.msg_controllen = controlBytes.size();
    if (recvmsg(fd, &header, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
        return std::nullopt;
    }
    const std::optional<ErrorQueue::IcmpError> error = ErrorQueue::icmpErrorOf(header);
    if (!error) {
        return std::nullopt;
    }
    QueuedError queued;
    queued.cause = failureCauseOfIcmp(family, error->type, error->code);
    queued.reporterAddress = error->reporterAddress;
    queued.mtu = queued.cause == FailureCause::PacketTooBig ? error->mtu : 0;
    queued.receivedAt = ErrorQueue::monotonicReceiveTime(header);
    return queued;
}

// The kernel's round trip of a connection just made: its first RTT sample, taken from the SYN to
// the SYN-ACK. None when it has no sample, or when the SYN was sent again, as the sample then
// times the last SYN, not the probe's.
std::optional<std::chrono::microseconds> kernelRoundTrip(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_rtt == 0 ||
        info.tcpi_total_retrans != 0) {
        return std::nullopt;
    }
    return std::chrono::microseconds(info.tcpi_rtt);
}

} // namespace

TcpConnectTransport::TcpConnectTransport() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketAccess TcpConnectTransport::open(InFlightQueue& inFlight, const IpAddress& destination) {
    inFlight_ = &inFlight;
    family_ = destination.family();
    if (destination.family() == IpAddress::Family::None) {
        openError_ = EAFNOSUPPORT;
        return SocketAccess::Failed;
    }
    return SocketAccess::Connect;
}

int TcpConnectTransport::send(EchoRequest& request, const IpAddress& destination) {
    const bool v6 = destination.family() == IpAddress::Family::V6;
    UniqueFd socketFd(
        socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socketFd.valid()) {
        return errno;
    }
    const int fd = socketFd.get();
    const int on = 1;
    const int ttl = request.probeOptions.ttl;
    // A close then sends a reset and frees the connection at once: a probe leaves nothing behind.
    const linger resetOnClose{1, 0};
    const int typeOfService = request.probeOptions.typeOfService;
    // IP_UNICAST_IF and IPV6_UNICAST_IF both take the index in network order.
    const std::uint32_t index = htonl(request.probeOptions.interfaceIndex);
    const bool ready =
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose) == 0 &&
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
        (v6 ? setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on) == 0 &&
                  setsockopt(fd, SOL_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) == 0 &&
                  setsockopt(fd, SOL_IPV6, IPV6_TCLASS, &typeOfService, sizeof typeOfService) == 0 &&
                  (index == 0 || setsockopt(fd, SOL_IPV6, IPV6_UNICAST_IF, &index, sizeof index) == 0)
            : setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on) == 0 &&
                  setsockopt(fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) == 0 &&
                  setsockopt(fd, SOL_IP, IP_TOS, &typeOfService, sizeof typeOfService) == 0 &&
                  (index == 0 || setsockopt(fd, SOL_IP, IP_UNICAST_IF, &index, sizeof index) == 0));
    if (!ready) {
        return errno;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (v6) {
        sockaddr_in6 v6Address{};
        v6Address.sin6_family = AF_INET6;
        v6Address.sin6_port = htons(request.probeOptions.port);
        std::memcpy(&v6Address.sin6_addr, destination.bytes().data(), sizeof v6Address.sin6_addr);
        v6Address.sin6_scope_id = destination.scopeId();
        std::memcpy(&address, &v6Address, sizeof v6Address);
        length = sizeof v6Address;
    } else {
        sockaddr_in v4Address{};
        v4Address.sin_family = AF_INET;
        v4Address.sin_port = htons(request.probeOptions.port);
        v4Address.sin_addr.s_addr = destination.v4NetworkOrder();
        std::memcpy(&address, &v4Address, sizeof v4Address);
        length = sizeof v4Address;
    }
    request.sentAt = clock_.now();
    // The kernel's own routes (unreachable, prohibit, no route) refuse the connect here, with
    // nothing on the wire; a SYN under way is EINPROGRESS.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
        const int error = errno;
        if (error != ECONNREFUSED) {
            return error;
        }
        request.finishWithRoundTrip(clock_.now() - request.sentAt, EchoRequest::ReplyStatus::Refused);
        return 0;
    }
    connections_.push_back(Connection{&request, std::move(socketFd)});
    return 0;
}

void TcpConnectTransport::settle(Connection& connection, std::chrono::nanoseconds readyAt) {
    EchoRequest& request = *connection.request;
    const int fd = connection.socket.get();
    if (const std::optional<QueuedError> error = readQueuedError(fd, family_)) {
        request.finishWithError(error->receivedAt, error->cause, error->reporterAddress, error->mtu);
        return;
    }
    int socketError = 0;
    socklen_t length = sizeof socketError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0) {
        socketError = errno;
    }
    if (socketError == 0) {
        const std::optional<std::chrono::microseconds> kernel = kernelRoundTrip(fd);
        request.finishWithRoundTrip(kernel ? std::chrono::nanoseconds(*kernel) : readyAt - request.sentAt,
                                    EchoRequest::ReplyStatus::Success);
    } else if (socketError == ECONNREFUSED) {
        request.finishWithRoundTrip(readyAt - request.sentAt, EchoRequest::ReplyStatus::Refused);
    } else {
        // An error the kernel raised itself (a neighbour that never answered: EHOSTUNREACH).
        request.finishWithError(readyAt, failureCauseOfSendError(socketError));
    }
}

WaitOutcome TcpConnectTransport::wait(std::optional<std::chrono::nanoseconds> deadline,
                                      WakeHandling wakeHandling) {
    std::vector<pollfd> descriptors;
    for (;;) {
        const auto now = clock_.now();
        // A connection past its time-out is given up: its request timed out, its socket goes.
        std::erase_if(connections_, [&](Connection& connection) {
            if (connection.request->isFinished()) {
                return true;
            }
            if (now >= connection.request->platformDeadline()) {
                connection.request->finishTimedOut();
                return true;
            }
            return false;
        });
        std::optional<std::chrono::nanoseconds> limit = deadline;
        if (inFlight_ != nullptr && !inFlight_->empty()) {
            const EchoRequest& front = *inFlight_->front();
            if (front.isFinished()) {
                return WaitOutcome::FrontFinished;
            }
        }
        for (const Connection& connection : connections_) {
            const auto due = connection.request->platformDeadline();
            limit = limit ? std::min(*limit, due) : due;
        }
        if (deadline && now >= *deadline) {
            return WaitOutcome::DeadlineReached;
        }
        const bool listen = wakeHandling == WakeHandling::Listen;
        descriptors.assign(1, pollfd{listen ? wake_.get() : -1, POLLIN, 0});
        for (const Connection& connection : connections_) {
            descriptors.push_back(pollfd{connection.socket.get(), POLLOUT, 0});
        }
        timespec timeout{};
        if (limit) {
            timeout = toTimespec(std::max(*limit - now, std::chrono::nanoseconds(0)));
        }
        const int ready = ppoll(descriptors.data(), descriptors.size(), limit ? &timeout : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) {
            return WaitOutcome::DeadlineReached;
        }
        const auto readyAt = clock_.now();
        if (ready > 0) {
            for (std::size_t index = 1; index < descriptors.size(); ++index) {
                if (descriptors[index].revents != 0) {
                    settle(connections_[index - 1], readyAt);
                }
            }
        }
        if (listen && (descriptors[0].revents & POLLIN) != 0) {
            // Taken, so that the next wait waits again; a stop is known to the caller by then.
            eventfd_t wakes = 0;
            eventfd_read(wake_.get(), &wakes);
            return WaitOutcome::Woken;
        }
    }
}

void TcpConnectTransport::wake() {
    eventfd_write(wake_.get(), 1);
}
