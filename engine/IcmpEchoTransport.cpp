#include "engine/IcmpEchoTransport.h"

#include "engine/IcmpHelper.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>

namespace {

// Enough for a burst of replies; the wait comes back for the rest, so a flood of foreign
// packets cannot hold the worker inside one read.
constexpr std::size_t MaximumReadsPerCall = 256;

// The helper opens one socket and exits; one that takes longer than this is not working.
constexpr std::chrono::milliseconds HelperAnswerLimit{5000};

timespec ToTimespec(std::chrono::nanoseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

} // namespace

IcmpEchoTransport::IcmpEchoTransport(IcmpTransportOptions options)
    : options_(options), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), nextSequence_(options.firstSequence) {
}

SocketAccess IcmpEchoTransport::Open(InFlightQueue& inFlight, IpAddress::Family family) {
    inFlight_ = &inFlight;
    // The default 50 us timer slack of a normal thread would make every paced send late by that
    // much; this affects the worker thread only.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const SocketAccess access = socket_.Open(options_.socketKinds, family, [this, family] {
        const std::string helper = options_.helperPath.empty() ? IcmpHelper::Locate() : options_.helperPath;
        return IcmpHelper::OpenRawSocket(helper, family == IpAddress::Family::V6 ? AF_INET6 : AF_INET,
                                         wake_.get(), HelperAnswerLimit);
    });
    if (access == SocketAccess::Raw) {
        // Every raw ICMP socket sees every echo reply of the host: a per-run identifier keeps
        // another program's replies (and another run's) apart from ours.
        std::random_device random;
        identifier_ = static_cast<std::uint16_t>(random());
    }
    return access;
}

int IcmpEchoTransport::Send(EchoRequest& request, const IpAddress& destination) {
    if (destination != destination_) {
        destination_ = destination;
        const bool kernelChecksIdentifier = socket_.access() != SocketAccess::Raw;
        matcher_ = ReplyMatcher(
            destination, kernelChecksIdentifier ? std::nullopt : std::optional<std::uint16_t>(identifier_));
    }
    request.icmpSequence = nextSequence_++;
    request.sentAt = clock_.Now();
    if (!socket_.IsOpen()) {
        return EACCES;
    }
    if (request.payload().size() >
        static_cast<std::size_t>(IcmpPacket::MaximumEchoDataFor(destination.family()))) {
        return EMSGSIZE;
    }
    IcmpPacket::EncodeEchoRequest(packet_, identifier_, request.icmpSequence, request.payload(),
                                  destination.family());
    // A datagram socket with a queued ICMP error fails its next send with that error and sends
    // nothing; reading the error queue first clears it, and one retry covers an error that
    // arrived in between.
    const bool datagram = socket_.access() == SocketAccess::Datagram;
    if (datagram) {
        ReadAvailable(IcmpSocket::Queue::Errors);
    }
    request.sentAt = clock_.Now();
    int error = socket_.SendTo(destination, packet_);
    if (error != 0 && datagram && ReadAvailable(IcmpSocket::Queue::Errors) > 0) {
        request.sentAt = clock_.Now();
        error = socket_.SendTo(destination, packet_);
    }
    return error;
}

WaitOutcome IcmpEchoTransport::Wait(std::optional<std::chrono::nanoseconds> deadline,
                                    WakeHandling wakeHandling) {
    for (;;) {
        const auto now = clock_.Now();
        std::optional<std::chrono::nanoseconds> limit = deadline;
        if (inFlight_ != nullptr && !inFlight_->empty()) {
            EchoRequest& front = *inFlight_->front();
            if (front.IsFinished()) {
                return WaitOutcome::FrontFinished;
            }
            if (now >= front.platformDeadline()) {
                // A reply already in the socket may still beat the time-out by its receive time.
                ReadAvailable(IcmpSocket::Queue::Replies);
                ReadAvailable(IcmpSocket::Queue::Errors);
                front.FinishTimedOut();
                return WaitOutcome::FrontFinished;
            }
            limit = limit ? std::min(*limit, front.platformDeadline()) : front.platformDeadline();
        }
        if (deadline && now >= *deadline) {
            return WaitOutcome::DeadlineReached;
        }
        pollfd descriptors[2] = {{socket_.IsOpen() ? socket_.fd() : -1, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        const nfds_t count = wakeHandling == WakeHandling::Listen ? 2 : 1;
        timespec timeout{};
        if (limit) {
            timeout = ToTimespec(*limit - now);
        }
        const int ready = ppoll(descriptors, count, limit ? &timeout : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) {
            return WaitOutcome::DeadlineReached;
        }
        if (ready > 0 && (descriptors[0].revents & (POLLIN | POLLERR)) != 0) {
            ReadAvailable(IcmpSocket::Queue::Replies);
            ReadAvailable(IcmpSocket::Queue::Errors);
        }
        if (count == 2 && (descriptors[1].revents & POLLIN) != 0) {
            return WaitOutcome::Woken;
        }
    }
}

void IcmpEchoTransport::Wake() {
    const eventfd_t one = 1;
    eventfd_write(wake_.get(), one);
}

std::size_t IcmpEchoTransport::ReadAvailable(IcmpSocket::Queue queue) {
    std::size_t count = 0;
    while (count < MaximumReadsPerCall) {
        const auto received = socket_.Receive(queue);
        if (!received) {
            break;
        }
        ++count;
        if (inFlight_ != nullptr) {
            matcher_.Apply(*inFlight_, received->message, received->receivedAt);
        }
    }
    return count;
}
