#include "engine/IcmpEchoTransport.h"

#include "engine/IcmpHelper.h"
#include "engine/SocketAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>

namespace {

// Enough for a burst of replies; the wait comes back for the rest, so a flood of foreign
// packets cannot hold the worker inside one read.
constexpr std::size_t MaximumReadsPerCall = 256;

constexpr std::uint16_t DiscardPort = 9;

// The helper opens one socket and exits; one that takes longer than this is not working.
constexpr std::chrono::milliseconds HelperAnswerLimit{5000};

// Sends of one request on a datagram socket while foreign ICMP errors keep failing them.
constexpr int MaximumSendAttempts = 8;

timespec toTimespec(std::chrono::nanoseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

// EADDRNOTAVAIL when this machine has no address to send to the destination from (IPv6 switched
// off, above all), which no socket kind and no permission changes; else 0. Connecting a UDP
// socket only looks up the route and source address; nothing is sent.
int sourceAddressError(const IpAddress& destination) {
    const bool v6 = destination.family() == IpAddress::Family::V6;
    const UniqueFd probe(socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) {
        return 0;
    }
    sockaddr_storage address{};
    const socklen_t length = toSocketAddress(destination, DiscardPort, address);
    const bool refused = connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 &&
                         errno == EADDRNOTAVAIL;
    return refused ? EADDRNOTAVAIL : 0;
}

// The option of these that the kernel refuses, tried on a socket of the family that sends nothing
// (the kernel checks them alike for every kind of socket), with the error number; None when it
// takes them all. For a way out, the helper's, whose socket is not ours to set up ahead.
RefusedOption optionTheKernelRefuses(IpAddress::Family family, const ProbeOptions& options, int& error) {
    const bool v6 = family == IpAddress::Family::V6;
    error = 0;
    const UniqueFd trial(socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!trial.valid()) {
        return RefusedOption::None;
    }
    const int level = v6 ? SOL_IPV6 : SOL_IP;
    if (options.fragmentation == ProbeOptions::Fragmentation::Forbidden) {
        const int discovery = v6 ? IPV6_PMTUDISC_PROBE : IP_PMTUDISC_PROBE;
        if (setsockopt(trial.get(), level, v6 ? IPV6_MTU_DISCOVER : IP_MTU_DISCOVER, &discovery,
                       sizeof discovery) != 0) {
            error = errno;
            return RefusedOption::Fragmentation;
        }
    }
    const int typeOfService = options.typeOfService;
    if (setsockopt(trial.get(), level, v6 ? IPV6_TCLASS : IP_TOS, &typeOfService, sizeof typeOfService) !=
        0) {
        error = errno;
        return RefusedOption::TypeOfService;
    }
    const std::uint32_t index = htonl(options.interfaceIndex);
    if (options.interfaceIndex != 0 &&
        setsockopt(trial.get(), level, v6 ? IPV6_UNICAST_IF : IP_UNICAST_IF, &index, sizeof index) != 0) {
        error = errno;
        return RefusedOption::Interface;
    }
    return RefusedOption::None;
}

} // namespace

IcmpEchoTransport::IcmpEchoTransport(IcmpTransportOptions options, ProbeOptions probeOptions)
    : options_(options), probeOptions_(probeOptions), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      nextSequence_(options.firstSequence) {}

SocketAccess IcmpEchoTransport::open(InFlightQueue& inFlight, const IpAddress& destination) {
    using Kinds = IcmpTransportOptions::SocketKinds;
    inFlight_ = &inFlight;
    // The default 50 us timer slack of a normal thread would make every paced send late by that
    // much; this affects the worker thread only.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const IpAddress& source = probeOptions_.sourceAddress;
    if (!source.isNone() && source.family() != destination.family()) {
        openError_ = EAFNOSUPPORT;
        refusedOption_ = RefusedOption::Source;
        access_ = SocketAccess::Failed;
        return access_;
    }
    if (const int error = sourceAddressError(destination); error != 0) {
        openError_ = error;
        access_ = SocketAccess::Failed;
        return access_;
    }
    if (options_.socketKinds == Kinds::HelperOnly) {
        return openHelper(destination, 0);
    }
    access_ = socket_.open(options_.socketKinds, destination.family(), options_.datagramSockets, source);
    openError_ = socket_.openError();
    refusedOption_ = socket_.refusedOption();
    if (access_ == SocketAccess::Denied && options_.socketKinds == Kinds::DatagramThenRaw) {
        return openHelper(destination, openError_);
    }
    if (access_ == SocketAccess::Datagram || access_ == SocketAccess::Raw) {
        int error = 0;
        refusedOption_ = socket_.prepare(probeOptions_, error);
        if (refusedOption_ != RefusedOption::None) {
            socket_.close();
            openError_ = error;
            access_ = SocketAccess::Failed;
            return access_;
        }
    }
    if (access_ == SocketAccess::Raw) {
        // Every raw ICMP socket sees every echo reply of the host: a per-run identifier keeps
        // another program's replies (and another run's) apart from ours.
        std::random_device random;
        identifier_ = static_cast<std::uint16_t>(random());
        // Without the kernel's filter the replies still come, only more of them than ours.
        [[maybe_unused]] const int unfiltered = socket_.keepEchoRepliesOf(identifier_);
    }
    return access_;
}

SocketAccess IcmpEchoTransport::openHelper(const IpAddress& destination, int socketError) {
    if (!probeOptions_.sourceAddress.isNone()) {
        // The helper sends from the address the routes choose, and is told no other.
        access_ = SocketAccess::Failed;
        openError_ = EOPNOTSUPP;
        refusedOption_ = RefusedOption::Source;
        return access_;
    }
    // The helper would refuse them at each send; the run is told at once instead, as for ours.
    if (int error = 0; (refusedOption_ = optionTheKernelRefuses(destination.family(), probeOptions_,
                                                                error)) != RefusedOption::None) {
        access_ = SocketAccess::Failed;
        openError_ = error;
        return access_;
    }
    const std::string path = options_.helperPath.empty() ? IcmpHelper::locate() : options_.helperPath;
    const int error = helper_.start(path, destination, wake_.get(), HelperAnswerLimit);
    if (error == 0) {
        access_ = SocketAccess::Helper;
        openError_ = 0;
    } else if (error == EPERM || error == EACCES || error == ENOENT) {
        // No helper, or one without its capability: a matter of permission like our own sockets'.
        access_ = SocketAccess::Denied;
        openError_ = socketError != 0 ? socketError : error;
    } else {
        access_ = SocketAccess::Failed;
        openError_ = error;
    }
    return access_;
}

int IcmpEchoTransport::send(EchoRequest& request, const IpAddress& destination) {
    if (destination != destination_) {
        destination_ = destination;
        // Datagram sockets and the helper check the identifier themselves.
        const bool identifierChecked = access_ != SocketAccess::Raw;
        matcher_ = ReplyMatcher(destination,
                                identifierChecked ? std::nullopt : std::optional<std::uint16_t>(identifier_));
    }
    request.icmpSequence = nextSequence_++;
    request.sentAt = clock_.now();
    if (request.payload().size() >
        static_cast<std::size_t>(IcmpPacket::maximumEchoDataFor(destination.family()))) {
        return EMSGSIZE;
    }
    if (access_ == SocketAccess::Helper) {
        if (destination != helper_.destination()) {
            return EAFNOSUPPORT;
        }
        // The helper writes the same two bytes into the request it builds; the reply's data is
        // matched against them.
        request.balanceChecksum(helper_.identifier());
        return helper_.sendEcho(request.icmpSequence, request.probeOptions, request.payload(), request.sentAt,
                                [this](const IcmpSocket::Received& received) { apply(received); });
    }
    if (!socket_.isOpen()) {
        return EACCES;
    }
    if (socket_.access() == SocketAccess::Datagram && !datagramIdentifier_) {
        datagramIdentifier_ = socket_.datagramIdentifier();
    }
    request.balanceChecksum(socket_.access() == SocketAccess::Datagram ? datagramIdentifier_.value_or(0)
                                                                       : identifier_);
    return sendThroughSocket(request, destination);
}

int IcmpEchoTransport::sendThroughSocket(EchoRequest& request, const IpAddress& destination) {
    IcmpPacket::encodeEchoRequest(packet_, identifier_, request.icmpSequence, request.payload(),
                                  destination.family());
    if (socket_.access() != SocketAccess::Datagram || socket_.sendsApart()) {
        // A raw socket, or a datagram socket that only sends: no ICMP error waits on it, so a
        // failed send failed on its own account.
        request.sentAt = clock_.now();
        return socket_.sendTo(destination, packet_, request.probeOptions);
    }
    // One datagram socket that also reads: with a pending ICMP error it fails its next send with
    // that error and sends nothing, whoever the error was about. Reading the error queue takes the
    // errors out (those about our requests finish them) and clearing SO_ERROR takes what is left
    // pending; an error that arrives in between fails the send, and then the queue holds it again,
    // which tells it from a failure of the send itself. The retries are bounded, so that a flood
    // of errors cannot hold the worker here.
    int error = 0;
    for (int attempt = 0; attempt < MaximumSendAttempts; ++attempt) {
        readAvailable(IcmpSocket::Queue::Errors);
        socket_.clearPendingError();
        request.sentAt = clock_.now();
        error = socket_.sendTo(destination, packet_, request.probeOptions);
        if (error == 0 || !socket_.hasQueuedError()) {
            return error;
        }
    }
    return error;
}

WaitOutcome IcmpEchoTransport::wait(std::optional<std::chrono::nanoseconds> deadline,
                                    WakeHandling wakeHandling) {
    for (;;) {
        const auto now = clock_.now();
        std::optional<std::chrono::nanoseconds> limit = deadline;
        if (inFlight_ != nullptr && !inFlight_->empty()) {
            EchoRequest& front = *inFlight_->front();
            if (front.isFinished()) {
                return WaitOutcome::FrontFinished;
            }
            if (now >= front.platformDeadline()) {
                // A reply already in the socket may still beat the time-out by its receive time.
                readHeld();
                front.finishTimedOut();
                return WaitOutcome::FrontFinished;
            }
            limit = limit ? std::min(*limit, front.platformDeadline()) : front.platformDeadline();
        }
        if (deadline && now >= *deadline) {
            // The send that is due goes first; what came meanwhile is read by the next wait.
            return WaitOutcome::DeadlineReached;
        }
        if (unread_) {
            readHeld();
            continue;
        }
        // A negative descriptor is left out of the poll: the wake when ignored, the sending
        // socket once a reply has come where it should, and the reading socket while its
        // replies may wait for the deadline.
        const bool hold = holdsReplies(deadline, now);
        const bool listen = wakeHandling == WakeHandling::Listen;
        pollfd descriptors[3] = {
            {hold ? -1 : readableFd(), POLLIN, 0},
            {listen ? wake_.get() : -1, POLLIN, 0},
            {access_ == SocketAccess::Helper ? -1 : socket_.unconfirmedSendFd(), POLLIN, 0}};
        timespec timeout{};
        if (limit) {
            timeout = toTimespec(*limit - now);
        }
        const int ready = ppoll(descriptors, 3, limit ? &timeout : nullptr, nullptr);
        unread_ = hold;
        if (ready < 0 && errno != EINTR) {
            return WaitOutcome::DeadlineReached;
        }
        // An ordinary read also takes a pending error off the socket (POLLERR without a queued
        // message, as a raw socket has after a hard ICMP error); the error queue, which only a
        // datagram socket has, is read when the poll says it holds something.
        if (const short events = ready > 0 ? descriptors[0].revents : 0;
            (events & (POLLIN | POLLERR | POLLHUP)) != 0) {
            readAvailable(IcmpSocket::Queue::Replies);
            if ((events & POLLERR) != 0) {
                readAvailable(IcmpSocket::Queue::Errors);
            }
        }
        if (ready > 0 && (descriptors[2].revents & POLLIN) != 0) {
            joinOnSendingSocket();
        }
        if (listen && (descriptors[1].revents & POLLIN) != 0) {
            // Taken, so that the next wait waits again; a stop is known to the caller by then.
            eventfd_t wakes = 0;
            eventfd_read(wake_.get(), &wakes);
            return WaitOutcome::Woken;
        }
    }
}

bool IcmpEchoTransport::holdsReplies(std::optional<std::chrono::nanoseconds> deadline,
                                     std::chrono::nanoseconds now) const {
    // Not through the helper, whose pipe is its own; nor while the sending socket is still
    // watched for a reply that would show the kernel's lookup order the other way round.
    return options_.replyHold.count() > 0 && deadline && *deadline - now <= options_.replyHold &&
           access_ != SocketAccess::Helper && socket_.unconfirmedSendFd() < 0;
}

void IcmpEchoTransport::readHeld() {
    unread_ = false;
    readAvailable(IcmpSocket::Queue::Replies);
    // Every ICMP error that reaches a datagram socket also leaves an error pending on it, which
    // the ordinary read reports before its next reply: only then does the error queue hold
    // anything.
    if (access_ != SocketAccess::Datagram || socket_.takeReportedError()) {
        readAvailable(IcmpSocket::Queue::Errors);
    }
}

// A reply reached the sending socket: this kernel does not hand replies to the socket bound
// last, so the errors about our requests went there too, and were lost for want of IP_RECVERR.
// What both sockets hold is read, and the run goes on with the sending socket alone.
void IcmpEchoTransport::joinOnSendingSocket() {
    readAvailable(IcmpSocket::Queue::Replies);
    readAvailable(IcmpSocket::Queue::Errors);
    for (std::size_t count = 0; count < MaximumReadsPerCall; ++count) {
        const auto stray = socket_.receiveStray();
        if (!stray) {
            break;
        }
        apply(*stray);
    }
    socket_.joinOnSendingSocket();
}

void IcmpEchoTransport::wake() {
    const eventfd_t one = 1;
    eventfd_write(wake_.get(), one);
}

int IcmpEchoTransport::readableFd() const {
    if (access_ == SocketAccess::Helper) {
        return helper_.fd();
    }
    return socket_.isOpen() ? socket_.fd() : -1;
}

void IcmpEchoTransport::apply(const IcmpSocket::Received& received) {
    if (inFlight_ != nullptr) {
        matcher_.apply(*inFlight_, received.message, received.receivedAt);
    }
}

std::size_t IcmpEchoTransport::readAvailable(IcmpSocket::Queue queue) {
    const bool throughHelper = access_ == SocketAccess::Helper;
    if (throughHelper && queue == IcmpSocket::Queue::Errors) {
        return 0; // the helper passes errors on with the replies
    }
    std::size_t count = 0;
    while (count < MaximumReadsPerCall) {
        const auto received = throughHelper ? helper_.receive() : socket_.receive(queue);
        if (!received) {
            break;
        }
        ++count;
        apply(*received);
    }
    return count;
}
