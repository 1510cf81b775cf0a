#pragma once

#include "engine/IcmpPacket.h"
#include "engine/IcmpTransportOptions.h"
#include "engine/IpAddress.h"
#include "engine/SocketAccess.h"
#include "engine/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The run's one ICMP socket, of the destination's family: an unprivileged ICMP (or ICMPv6)
// datagram socket where the kernel allows it, else a raw socket, opened here or handed over by
// the privileged helper. Every read is non-blocking and stamped with the kernel's receive time.
class IcmpSocket {
public:
    enum class Queue { Replies, Errors };
    struct Received {
        IcmpPacket::Message message;
        // When the packet reached the host, on the monotonic clock.
        std::chrono::nanoseconds receivedAt{};
    };

    // The socket is of the destination's family. When the kernel refuses both kinds for lack of
    // privilege, a raw socket may still come from openThroughHelper (the privileged helper), if given.
    SocketAccess Open(IcmpTransportOptions::SocketKinds kinds, IpAddress::Family family,
                      const std::function<UniqueFd()>& openThroughHelper = {});
    SocketAccess access() const { return access_; }
    int fd() const { return fd_.get(); }
    bool IsOpen() const { return fd_.valid(); }

    // Sends one ICMP message (header and data) to the address, which must be of the socket's
    // family. Returns 0, or the error number when the kernel refused it.
    int SendTo(const IpAddress& destination, std::span<const std::byte> message);

    // One message from the queue, or nothing when it is empty. The message's data points into
    // this socket's buffer and stays valid until the next Receive. The error queue exists for
    // datagram sockets only (raw sockets read ICMP errors as ordinary packets).
    std::optional<Received> Receive(Queue queue);

private:
    bool Configure();
    bool ConfigureV6();
    bool ConfigureBuffers();

    UniqueFd fd_;
    SocketAccess access_ = SocketAccess::Unknown;
    IpAddress::Family family_ = IpAddress::Family::None;
    std::vector<std::byte> buffer_;
};
