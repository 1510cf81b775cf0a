#pragma once

#include "engine/IcmpSocket.h"
#include "engine/IpAddress.h"
#include "engine/ProbeOptions.h"
#include "engine/SocketAccess.h"
#include "engine/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

// The small privileged program that pings for us when the kernel lets us open no ICMP socket, so
// that the program itself never holds a capability. Started for one address, it opens a raw
// socket, drops its privilege and keeps the socket: on each command it sends one echo request
// that it builds itself, and it passes on the echo replies and ICMP errors about its own requests
// with the kernel's receive stamps (helper/icmp-helper-protocol.h). It ends when we close our end.
class IcmpHelper {
public:
    static constexpr const char* FileName = "vardelo-icmp-helper";
    // What start returns for a helper that speaks another version of the protocol (one left from
    // another installation of the program): the helper found is not one this program can run.
    static constexpr int VersionMismatch = ENOEXEC;

    // Where the helper is looked for: next to the running executable (a build tree), then in the
    // libexec folder of the installation the executable belongs to, then in the libexec folder
    // the build was configured for. The first one that exists, or the last one when none does:
    // that is where the installation puts it. Symbolic links and ".." are resolved where the file
    // exists, so the path is the one a setcap command must name.
    static std::string locate();

    IcmpHelper() = default;
    // Closes our end, which ends the helper, and waits for it.
    ~IcmpHelper();
    IcmpHelper(const IcmpHelper&) = delete;
    IcmpHelper& operator=(const IcmpHelper&) = delete;

    // Runs the helper at path for the destination and waits until it has opened its socket.
    // Returns 0, or why it could not: the errno of starting it (ENOENT: no helper) or of its
    // socket() (EPERM: it holds no capability), ETIMEDOUT when it did not answer within limit,
    // ECANCELED when wakeFd (-1: none) became readable first, VersionMismatch for a helper of
    // another protocol version, EPROTO for an answer out of place.
    int start(const std::string& path, const IpAddress& destination, int wakeFd,
              std::chrono::milliseconds limit);
    bool isRunning() const { return channel_.valid(); }
    // Once a helper that was started has gone away without being asked to (it died, or stopped
    // answering and was ended): how. Nothing while it runs or after a start that failed.
    const std::optional<HelperEnd>& end() const { return end_; }
    // Readable when a message from the helper waits (-1 once it is gone).
    int fd() const { return channel_.get(); }
    pid_t pid() const { return child_; }
    const IpAddress& destination() const { return destination_; }
    // The identifier of the helper's requests, once it has started.
    std::uint16_t identifier() const { return identifier_; }

    // Asks for one echo request with the ICMP sequence, the probe's TTL (hop limit) and the echo
    // data, which must follow the program's payload pattern (EchoPayload), and waits for the
    // helper's answer. Returns 0 with
    // sentAt, the helper's monotonic instant just before the packet went out, or the errno that
    // kept the request off the wire. What the helper passes on meanwhile goes to onReceived.
    int sendEcho(std::uint16_t sequence, const ProbeOptions& options, std::span<const std::byte> payload,
                 std::chrono::nanoseconds& sentAt,
                 const std::function<void(const IcmpSocket::Received&)>& onReceived);

    // One reply or error the helper passed on, or nothing when none waits. The message's data
    // points into this object's buffer and stays valid until the next call.
    std::optional<IcmpSocket::Received> receive();

private:
    enum class Read { Nothing, Received, Sent, Gone };
    // Reads one message without blocking; a sent answer lands in sentAnswer_.
    Read readOne(std::optional<IcmpSocket::Received>& received);
    // The helper's ready message: 0, the errno of its socket (helperEnds: it exits by itself), or
    // why it is not one to run.
    int readReady(bool& helperEnds);
    // Closes our end and reaps the helper; a helper that went away of its own accord is noted
    // in end_, as one that stopped answering is when answering is false.
    void stop();
    void lose(bool answering = true);

    UniqueFd channel_;
    pid_t child_ = -1;
    IpAddress destination_;
    std::uint16_t identifier_ = 0;
    std::vector<std::byte> buffer_;
    std::optional<HelperEnd> end_;
    // The wait status of the child stop() reaped last.
    int reapedStatus_ = 0;
    struct SentAnswer {
        int error = 0;
        std::uint16_t sequence = 0;
        std::int64_t sentAt = 0;
    } sentAnswer_;
};
