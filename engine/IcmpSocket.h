#pragma once

#include "engine/IcmpPacket.h"
#include "engine/IcmpTransportOptions.h"
#include "engine/IpAddress.h"
#include "engine/SocketAccess.h"
#include "engine/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The run's one ICMP socket, of the destination's family: an unprivileged ICMP (or ICMPv6)
// datagram socket where the kernel allows it, else a raw socket. Every read is non-blocking and
// stamped with the kernel's receive time.
class IcmpSocket {
public:
    enum class Queue { Replies, Errors };
    struct Received {
        IcmpPacket::Message message;
        // When the packet reached the host, on the monotonic clock.
        std::chrono::nanoseconds receivedAt{};
    };

    // The socket is of the destination's family. Denied when the kernel refused every kind tried
    // for lack of privilege (EPERM, EACCES); Failed when it refused one for another reason, which
    // openError tells.
    SocketAccess open(IcmpTransportOptions::SocketKinds kinds, IpAddress::Family family);
    SocketAccess access() const { return access_; }
    // 0 while the socket is open; else why the last open failed.
    int openError() const { return openError_; }
    int fd() const { return fd_.get(); }
    bool isOpen() const { return fd_.valid(); }

    // Sends one ICMP message (header and data) to the address, which must be of the socket's
    // family. Returns 0, or the error number when the kernel refused it.
    int sendTo(const IpAddress& destination, std::span<const std::byte> message);

    // Takes away an error the kernel holds for the next send (SO_ERROR); the error queue keeps
    // its messages.
    void clearPendingError();
    // Whether the error queue holds a message or an error waits for the next send.
    bool hasQueuedError() const;

    // One message from the queue, or nothing when it is empty. The message's data points into
    // this socket's buffer and stays valid until the next receive. The error queue exists for
    // datagram sockets only (raw sockets read ICMP errors as ordinary packets).
    std::optional<Received> receive(Queue queue);

private:
    bool configure();
    bool configureV6();
    bool configureBuffers();

    UniqueFd fd_;
    SocketAccess access_ = SocketAccess::Unknown;
    int openError_ = 0;
    IpAddress::Family family_ = IpAddress::Family::None;
    std::vector<std::byte> buffer_;
};
