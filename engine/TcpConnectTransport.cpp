#include "engine/TcpConnectTransport.h"

#include "engine/ErrorQueue.h"
#include "engine/FailureCause.h"
#include "engine/SocketAddress.h"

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

TcpConnectTransport::TcpConnectTransport(ProbeOptions probeOptions)
    : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), probeOptions_(probeOptions) {}

SocketAccess TcpConnectTransport::open(InFlightQueue& inFlight, const IpAddress& destination) {
    inFlight_ = &inFlight;
    family_ = destination.family();
    if (destination.family() == IpAddress::Family::None) {
        openError_ = EAFNOSUPPORT;
        return SocketAccess::Failed;
    }
    const IpAddress& source = probeOptions_.sourceAddress;
    if (!source.isNone() && source.family() != destination.family()) {
        openError_ = EAFNOSUPPORT;
        refusedOption_ = RefusedOption::Source;
        return SocketAccess::Failed;
    }
    // A socket set up as the probes' will be, never connected: what the kernel refuses it refuses
    // here, before anything is sent.
    if (!probeSocket(destination.family(), probeOptions_, refusedOption_, openError_).valid()) {
        return SocketAccess::Failed;
    }
    return SocketAccess::Connect;
}

int TcpConnectTransport::send(EchoRequest& request, const IpAddress& destination) {
    RefusedOption refused = RefusedOption::None;
    int error = 0;
    UniqueFd socketFd = probeSocket(destination.family(), request.probeOptions, refused, error);
    if (!socketFd.valid()) {
        return error;
    }
    const int fd = socketFd.get();
    sockaddr_storage address{};
    const socklen_t length = toSocketAddress(destination, request.probeOptions.port, address);
    request.sentAt = clock_.now();
    // The kernel's own routes (unreachable, prohibit, no route) refuse the connect here, with
    // nothing on the wire; a SYN under way is EINPROGRESS.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
        const int connectError = errno;
        if (connectError != ECONNREFUSED) {
            return connectError;
        }
        request.finishWithRoundTrip(clock_.now() - request.sentAt, EchoRequest::ReplyStatus::Refused);
        return 0;
    }
    connections_.push_back(Connection{&request, std::move(socketFd)});
    return 0;
}

UniqueFd TcpConnectTransport::probeSocket(IpAddress::Family family, const ProbeOptions& options,
                                          RefusedOption& refused, int& error) const {
    const bool v6 = family == IpAddress::Family::V6;
    refused = RefusedOption::None;
    error = 0;
    UniqueFd socketFd(
        socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socketFd.valid()) {
        error = errno;
        return socketFd;
    }
    const int fd = socketFd.get();
    const int on = 1;
    const int ttl = options.ttl;
    // A close then sends a reset and frees the connection at once: a probe leaves nothing behind.
    const linger resetOnClose{1, 0};
    const int typeOfService = options.typeOfService;
    // IP_UNICAST_IF and IPV6_UNICAST_IF both take the index in network order.
    const std::uint32_t index = htonl(options.interfaceIndex);
    const int level = v6 ? SOL_IPV6 : SOL_IP;
    const bool ready = setsockopt(fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose) == 0 &&
                       setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
                       setsockopt(fd, level, v6 ? IPV6_RECVERR : IP_RECVERR, &on, sizeof on) == 0 &&
                       setsockopt(fd, level, v6 ? IPV6_UNICAST_HOPS : IP_TTL, &ttl, sizeof ttl) == 0;
    if (!ready) {
        error = errno;
        return UniqueFd();
    }
    if (setsockopt(fd, level, v6 ? IPV6_TCLASS : IP_TOS, &typeOfService, sizeof typeOfService) != 0) {
        error = errno;
        refused = RefusedOption::TypeOfService;
        return UniqueFd();
    }
    if (index != 0 &&
        setsockopt(fd, level, v6 ? IPV6_UNICAST_IF : IP_UNICAST_IF, &index, sizeof index) != 0) {
        error = errno;
        refused = RefusedOption::Interface;
        return UniqueFd();
    }
    if (!options.sourceAddress.isNone()) {
        error = bindTo(fd, options.sourceAddress);
        if (error != 0) {
            refused = RefusedOption::Source;
            return UniqueFd();
        }
    }
    return socketFd;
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
