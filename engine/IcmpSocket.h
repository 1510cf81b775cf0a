#pragma once

#include "engine/IcmpPacket.h"
#include "engine/IcmpTransportOptions.h"
#include "engine/IpAddress.h"
#include "engine/ProbeOptions.h"
#include "engine/SocketAccess.h"
#include "engine/UniqueFd.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sys/socket.h>
#include <vector>

// The run's ICMP socket, of the destination's family: an unprivileged ICMP (or ICMPv6) datagram
// socket where the kernel allows it, else a raw socket. Every read is non-blocking and stamped
// with the kernel's receive time.
//
// A datagram socket that hears of ICMP errors (IP_RECVERR) takes every error quoting its
// identifier, whatever its sequence, and holds it for the next send, which then fails and sends
// nothing. So a datagram run sends through a socket of its own without IP_RECVERR, and reads
// replies and errors from a second socket bound to the same identifier after it: the kernel
// hands each packet to the socket bound last, so the sending one never holds an error. The two
// binds share the identifier through SO_REUSEADDR, cleared on both right after, so that no later
// socket can bind it and take our replies. That the kernel finds the reading socket first is
// checked on the first reply (see receiveStray).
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
    // A source address binds every socket to it (the kernel refuses one this machine lacks:
    // Failed, with refusedOption Source).
    SocketAccess open(IcmpTransportOptions::SocketKinds kinds, IpAddress::Family family,
                      IcmpTransportOptions::DatagramSockets datagramSockets = {},
                      const IpAddress& sourceAddress = {});
    SocketAccess access() const { return access_; }
    // 0 while the socket is open; else why the last open failed.
    int openError() const { return openError_; }
    // After an open that Failed for the source address: Source; else None.
    RefusedOption refusedOption() const { return refusedOption_; }
    // Sets the sockets up for probes of these options ahead of the first send, so that a run
    // whose options the kernel refuses sends nothing: None, or the option refused, with the
    // error number in error.
    RefusedOption prepare(const ProbeOptions& options, int& error);
    // The socket replies and errors are read from.
    int fd() const { return fd_.get(); }
    bool isOpen() const { return fd_.valid(); }
    // Closes every socket of the run: nothing is sent or read any more.
    void close();

    // A raw socket: from now on the kernel hands it echo replies of this identifier only, and
    // every error as before, so that a run's worker is not woken by the replies of the other
    // raw sockets on the host (another target's, another program's). Returns 0 or why not; a
    // datagram socket, which the kernel matches by its identifier already, needs none.
    int keepEchoRepliesOf(std::uint16_t identifier);

    // A datagram socket: the identifier the kernel gives its requests, taking a free one now
    // when the socket has none yet (as its first send would); nothing when the kernel names none.
    std::optional<std::uint16_t> datagramIdentifier();

    // Whether sends go through a socket of their own, which never holds an error.
    bool sendsApart() const { return sendFd_.valid(); }
    // The sending socket while no reply has yet shown that the kernel hands replies to the reading
    // one; -1 once one has, and when there is no such socket. Something readable on it means the
    // kernel finds the sending socket first: its errors are lost (it does not ask for them) and
    // the run must go over to one socket (joinOnSendingSocket).
    int unconfirmedSendFd() const { return lookupConfirmed_ ? -1 : sendFd_.get(); }
    // A reply that reached the sending socket, or nothing.
    std::optional<Received> receiveStray();
    // Closes the reading socket and reads and sends through the sending one from now on, errors
    // included; read what the reading socket holds first. Returns 0 or why the sending socket
    // cannot take errors (then the run goes on without them).
    int joinOnSendingSocket();

    // Sends one ICMP message (header and data) to the address, which must be of the socket's
    // family, with the probe's TTL (hop limit). Returns 0, or the error number when the kernel
    // refused it.
    int sendTo(const IpAddress& destination, std::span<const std::byte> message, const ProbeOptions& options);

    // Takes away an error the kernel holds for the next send (SO_ERROR); the error queue keeps
    // its messages.
    void clearPendingError();
    // Whether the error queue holds a message or an error waits for the next send.
    bool hasQueuedError() const;

    // One message from the queue, or nothing when it is empty. The message's data points into
    // this socket's buffer and stays valid until the next receive. The error queue exists for
    // datagram sockets only (raw sockets read ICMP errors as ordinary packets). Replies are read
    // from the kernel several at a time; a read that brings fewer than it had room for has
    // emptied the queue, so the receive after its last one says so without asking again.
    std::optional<Received> receive(Queue queue);
    // Whether a read of replies found an error pending on the socket since the last call, as
    // each ICMP error that reaches a datagram socket leaves one: its message then waits in the
    // error queue.
    bool takeReportedError();

private:
    bool openPair(bool receiverBoundFirst, const IpAddress& sourceAddress);
    bool configure(int fd);
    bool configureV6(int fd);
    bool configureBuffers(int fd);
    bool askForErrors(int fd);
    int applyFragmentation(ProbeOptions::Fragmentation fragmentation);
    // The interface and the type of service of the sending socket.
    RefusedOption applyWay(const ProbeOptions& options, int& error);
    std::optional<Received> receiveFrom(int fd, Queue queue);
    std::optional<Received> receiveBatched();
    // Reads up to BatchSize replies; false when none came.
    bool readBatch();
    Received decode(Queue queue, const msghdr& header, std::span<const std::byte> bytes,
                    const sockaddr_storage& peer) const;

    // Room for the largest IPv4 datagram, IP header included.
    static constexpr std::size_t ReceiveBytes = 65536;
    static constexpr std::size_t ControlBytes = 512;
    static constexpr std::size_t BatchSize = 8;
    // One reply's place in a batch; its buffer is allocated on the first read and is touched
    // only as far as replies fill it.
    struct Slot {
        std::unique_ptr<std::byte[]> data;
        iovec iov{};
        sockaddr_storage peer{};
        alignas(cmsghdr) std::byte control[ControlBytes];
    };

    UniqueFd fd_;
    // The send-only datagram socket; invalid when fd_ sends too.
    UniqueFd sendFd_;
    bool lookupConfirmed_ = false;
    SocketAccess access_ = SocketAccess::Unknown;
    int openError_ = 0;
    RefusedOption refusedOption_ = RefusedOption::None;
    IpAddress::Family family_ = IpAddress::Family::None;
    // What the sockets are set to now: a probe that differs changes them before it goes.
    ProbeOptions::Fragmentation fragmentation_ = ProbeOptions::Fragmentation::Allowed;
    std::uint32_t interfaceIndex_ = 0;
    std::uint8_t typeOfService_ = 0;
    std::vector<std::byte> buffer_;
    std::array<Slot, BatchSize> batch_;
    std::array<mmsghdr, BatchSize> batchHeaders_{};
    std::size_t batchCount_ = 0;
    std::size_t batchNext_ = 0;
    bool batchEmptiedQueue_ = false;
    bool reportedError_ = false;
};
