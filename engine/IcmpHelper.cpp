/*
 * Runs a separate helper program and talks to it over a pair of connected sockets that keep
 * message boundaries, so one read yields one whole message. start spawns the child and keeps it
 * only after a ready message of the right version that carries no error. After that sendEcho
 * writes a command and waits for its answer, and receive takes what arrives between commands. Both
 * read through readOne into the shared buffer_, so a received message has to be used before the
 * next read. When either finds the channel dead, lose reaps the child and records how it ended.
 */
#include "engine/IcmpHelper.h"

#include "engine/ReceiveClock.h"
#include "helper/icmp-helper-protocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A helper that has not answered a command by then is not working.
constexpr std::chrono::milliseconds SendAnswerLimit{2000};
// The largest message: the header and a whole IPv4 datagram.
constexpr std::size_t MessageBytes = sizeof(vardelo_helper_received) + 65536;

// readlink adds no terminator, so the string is built from the returned length. On failure the
// folder is empty and locate skips the two candidates that depend on it.
std::string executableFolder() {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return {};
    }
    const std::string executable(path.data(), static_cast<std::size_t>(length));
    const auto slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

bool isExecutableFile(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// realpath allocates its result with malloc when given no buffer, hence the free. A path that
// cannot be resolved comes back unchanged.
std::string resolved(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return path;
    }
    std::string result(real);
    std::free(real);
    return result;
}

// The helper's one argument: the address in numeric form, an IPv6 scope as "%<number>".
std::string addressArgument(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const auto bytes = address.bytes();
    if (address.family() == IpAddress::Family::V6) {
        inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
        std::string argument(text);
        // Scope 0 means no scope and adds nothing; fe80::1 with scope 3 becomes fe80::1%3.
        if (address.scopeId() != 0) {
            argument.push_back('%');
            argument.append(std::to_string(address.scopeId()));
        }
        return argument;
    }
    inet_ntop(AF_INET, bytes.data(), text, sizeof text);
    return text;
}

// Waits until fd is readable; false when limit passed or wakeFd became readable first.
int waitReadable(int fd, int wakeFd, std::chrono::milliseconds limit) {
    pollfd descriptors[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // With wakeFd at -1 poll sees the first entry alone, and the second one's revents must not be
    // consulted.
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    // The end is fixed once, so that a poll interrupted by a signal goes on with the time left
    // instead of a fresh limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // A negative time-out would make poll wait without end, so an overdue wait is clamped to
        // 0, which still checks the descriptors once.
        const int ready = poll(descriptors, count, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A poll that fails for a reason other than a signal is reported as a time-out too.
        if (ready <= 0) {
            return ETIMEDOUT;
        }
        // The wake descriptor wins when both are readable.
        if (count == 2 && (descriptors[1].revents & POLLIN) != 0) {
            return ECANCELED;
        }
        // A hang-up or error on fd also ends here with 0: the read that follows does not block and
        // finds the closed end.
        return 0;
    }
}

} // namespace

std::string IcmpHelper::locate() {
    const std::string folder = executableFolder();
    std::vector<std::string> candidates;
    if (!folder.empty()) {
        candidates.push_back(folder + "/" + FileName);
        candidates.push_back(folder + "/" VARDELO_LIBEXEC_FROM_BIN "/vardelo/" + FileName);
    }
    // Added without a condition, so candidates is not empty and back() below is valid.
    candidates.push_back(VARDELO_HELPER_INSTALL_PATH);
    for (const std::string& candidate : candidates) {
        if (isExecutableFile(candidate)) {
            return resolved(candidate);
        }
    }
    return candidates.back();
}

IcmpHelper::~IcmpHelper() {
    stop();
}

void IcmpHelper::stop() {
    // This has to come first: closing our end is what makes the helper exit, and the loop below
    // waits for that exit.
    channel_.reset();
    if (child_ > 0) {
        // Our end closed, the helper leaves its loop at once; one that does not is ended here.
        int status = 0;
        pid_t reaped = 0;
        // At most 100 tries with 1 ms between them, so a grace period of about 100 ms. waitpid
        // gives 0 while the child still runs; its pid or -1 ends the loop.
        for (int attempt = 0; attempt < 100 && reaped == 0; ++attempt) {
            reaped = waitpid(child_, &status, WNOHANG);
            if (reaped == 0) {
                usleep(1000);
            }
        }
        if (reaped == 0) {
            kill(child_, SIGKILL);
            while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // Kept for lose, which reads it after stop. With child_ at -1 another stop, such as the
        // destructor's, does nothing.
        reapedStatus_ = status;
        child_ = -1;
    }
}

void IcmpHelper::lose(bool answering) {
    // Killed before stop, so that the grace period there is not spent on a helper that no longer
    // answers.
    if (!answering && child_ > 0) {
        kill(child_, SIGKILL);
    }
    // Read before stop closes the channel. A second call finds it closed and leaves the recorded
    // end_ as it is.
    const bool wasRunning = channel_.valid();
    stop();
    if (wasRunning) {
        end_ = HelperEnd{answering, reapedStatus_};
    }
}

int IcmpHelper::start(const std::string& path, const IpAddress& destination, int wakeFd,
                      std::chrono::milliseconds limit) {
    // Ends a helper from an earlier start, so one object can be started again; end_ would
    // otherwise still describe that earlier helper.
    stop();
    end_.reset();
    if (path.empty()) {
        return ENOENT;
    }
    if (destination.family() == IpAddress::Family::None) {
        return EAFNOSUPPORT;
    }
    int ends[2] = {-1, -1};
    // SOCK_CLOEXEC keeps both ends from leaking into other programs this process runs; the copy
    // made by dup2 below does not carry the flag.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return errno;
    }
    UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);
    const int buffer = 8 * 1024 * 1024;
    setsockopt(ours.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's standard input is its end of the channel; it inherits nothing else.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
    // File actions run in the order they were added, so this must follow the dup2, or the helper's
    // end would be closed before it was copied. Standard output and error lie below the bound and
    // stay open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::string program = path;
    std::string argument = addressArgument(destination);
    char* arguments[] = {program.data(), argument.data(), nullptr};
    // An empty environment: none of this process's variables reach the helper.
    char* environment[] = {nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    // While a copy of the helper's end stayed open here, the helper's death would not show as a
    // closed channel.
    theirs.reset();
    // posix_spawn returns its error number instead of setting errno. The channel closes as ours
    // leaves scope.
    if (spawned != 0) {
        return spawned;
    }
    // Stored before the handshake, so that stop can reap the child if the handshake fails.
    child_ = child;
    channel_ = std::move(ours);
    destination_ = destination;
    buffer_.assign(MessageBytes, std::byte{0});

    int error = waitReadable(channel_.get(), wakeFd, limit);
    bool helperEnds = false;
    if (error == 0) {
        error = readReady(helperEnds);
    }
    if (error != 0) {
        // A helper that reported its own socket error exits by itself and is just reaped. After a
        // time-out, a wake or a bad message it is killed first, so that stop need not wait for it.
        if (child_ > 0 && !helperEnds) {
            kill(child_, SIGKILL);
        }
        // This is stop and not lose, so a failed start leaves end_ empty.
        stop();
    }
    return error;
}

// The helper's first message. A helper of another protocol version, or a message too short to
// tell one (version 1 had no version), is not run: its answers would be read as something else.
int IcmpHelper::readReady(bool& helperEnds) {
    std::array<std::byte, 64> bytes{};
    // MSG_TRUNC returns the message's real length even beyond the 64 bytes read, so an oversized
    // message fails the exact length check below.
    const ssize_t length = recv(channel_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_TRUNC);
    std::uint32_t kind = 0;
    // The signed comparison also catches -1 from a failed read and 0 from a closed channel.
    if (length < static_cast<ssize_t>(sizeof kind)) {
        return EPROTO;
    }
    std::memcpy(&kind, bytes.data(), sizeof kind);
    if (kind != VARDELO_HELPER_READY) {
        return EPROTO;
    }
    vardelo_helper_ready ready{};
    if (length != static_cast<ssize_t>(sizeof ready)) {
        return VersionMismatch;
    }
    std::memcpy(&ready, bytes.data(), sizeof ready);
    if (ready.version != VARDELO_HELPER_PROTOCOL_VERSION) {
        return VersionMismatch;
    }
    identifier_ = ready.identifier;
    // A helper whose socket did not open ends by itself.
    helperEnds = ready.error != 0;
    return ready.error;
}

IcmpHelper::Read IcmpHelper::readOne(std::optional<IcmpSocket::Received>& received) {
    if (!channel_.valid()) {
        return Read::Gone;
    }
    const ssize_t length = recv(channel_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (length < 0) {
        // An interrupted read counts as nothing waiting; the channel is still good.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Read::Nothing : Read::Gone;
    }
    if (length == 0) {
        return Read::Gone;
    }
    const auto size = static_cast<std::size_t>(length);
    std::uint32_t kind = 0;
    // A shorter message leaves kind at 0 and is dropped by the size checks below.
    if (size >= sizeof kind) {
        std::memcpy(&kind, buffer_.data(), sizeof kind);
    }
    if (kind == VARDELO_HELPER_SENT && size == sizeof(vardelo_helper_sent)) {
        vardelo_helper_sent sent{};
        std::memcpy(&sent, buffer_.data(), sizeof sent);
        sentAnswer_ = {sent.error, sent.sequence, sent.sent_at};
        return Read::Sent;
    }
    if (kind != VARDELO_HELPER_RECEIVED || size < sizeof(vardelo_helper_received)) {
        return Read::Nothing;
    }
    vardelo_helper_received header{};
    std::memcpy(&header, buffer_.data(), sizeof header);
    // A view into buffer_, not a copy: the next recv overwrites it.
    const auto packet = std::span<const std::byte>(buffer_).subspan(sizeof header, size - sizeof header);
    IcmpSocket::Received message;
    // The family decides the layout. An IPv6 packet starts at its ICMPv6 header and the source
    // comes in the message header; an IPv4 packet starts with its own IP header, which holds the
    // source.
    if (destination_.family() == IpAddress::Family::V6) {
        std::array<std::uint8_t, IpAddress::V6Size> source{};
        std::memcpy(source.data(), header.source, source.size());
        message.message = IcmpPacket::decodeRawIcmp6(packet, IpAddress::fromV6(source, header.scope_id));
    } else {
        message.message = IcmpPacket::decodeRawPacket(packet);
    }
    const SystemClockReadings clocks;
    // The stamp is real time and is converted with the clock readings just taken; a negative one
    // is replaced by the current monotonic time.
    message.receivedAt =
        header.received_at >= 0
            ? ReceiveClock::monotonicFromRealtime(std::chrono::nanoseconds(header.received_at), clocks)
            : clocks.monotonic();
    received = message;
    return Read::Received;
}

std::optional<IcmpSocket::Received> IcmpHelper::receive() {
    for (;;) {
        std::optional<IcmpSocket::Received> received;
        switch (readOne(received)) {
        case Read::Received:
            return received;
        case Read::Sent:
            // An answer to a command given up on; nothing waits for it any more.
            continue;
        case Read::Gone:
            // The caller gets the same empty result as when nothing waits; the loss shows in end()
            // and isRunning().
            lose();
            return std::nullopt;
        case Read::Nothing:
            return std::nullopt;
        }
    }
}

int IcmpHelper::sendEcho(std::uint16_t sequence, const ProbeOptions& options,
                         std::span<const std::byte> payload, std::chrono::nanoseconds& sentAt,
                         const std::function<void(const IcmpSocket::Received&)>& onReceived) {
    if (!channel_.valid()) {
        return EPIPE;
    }
    // The helper builds the data itself from the number and the size, and writes the two bytes
    // of a constant checksum as the caller did (IcmpPacket::balanceChecksum); data that does not
    // follow the pattern could not be sent as it is.
    const bool balanced = options.checksum == ProbeOptions::Checksum::Constant &&
                          payload.size() >= IcmpPacket::MinimumBalancedData;
    std::uint32_t tag = 0;
    // The first four bytes become the tag, lowest byte first: 01 02 00 00 gives 0x0201. The bytes
    // after them must be zero, except the balance bytes of a constant checksum.
    for (std::size_t index = 0; index < payload.size(); ++index) {
        if (index < 4) {
            tag |= std::to_integer<std::uint32_t>(payload[index]) << (8 * index);
        } else if (payload[index] != std::byte{0} && !(balanced && index < IcmpPacket::MinimumBalancedData)) {
            return EINVAL;
        }
    }
    vardelo_helper_send_echo command{};
    command.kind = VARDELO_HELPER_SEND_ECHO;
    command.sequence = sequence;
    command.ttl = options.ttl;
    command.flags = static_cast<std::uint8_t>(
        (balanced ? VARDELO_HELPER_CONSTANT_CHECKSUM : 0) |
        (options.fragmentation == ProbeOptions::Fragmentation::Forbidden ? VARDELO_HELPER_DONT_FRAGMENT : 0));
    command.type_of_service = options.typeOfService;
    command.interface_index = options.interfaceIndex;
    command.tag = tag;
    command.size = static_cast<std::uint32_t>(payload.size());
    ssize_t written = -1;
    do {
        // MSG_NOSIGNAL makes a closed channel an EPIPE error instead of a SIGPIPE, which by
        // default ends the process.
        written = send(channel_.get(), &command, sizeof command, MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(sizeof command)) {
        lose();
        return EPIPE;
    }
    const auto end = std::chrono::steady_clock::now() + SendAnswerLimit;
    for (;;) {
        std::optional<IcmpSocket::Received> received;
        const Read read = readOne(received);
        if (read == Read::Received) {
            // The callback runs before the next readOne, while the message's data is still intact
            // in buffer_.
            onReceived(*received);
            continue;
        }
        // An answer with another sequence belongs to an earlier command; it is passed over and the
        // loop reads on.
        if (read == Read::Sent && sentAnswer_.sequence == sequence) {
            sentAt = std::chrono::nanoseconds(sentAnswer_.sentAt);
            return sentAnswer_.error;
        }
        if (read == Read::Gone) {
            lose();
            return EPIPE;
        }
        if (read == Read::Nothing) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || waitReadable(channel_.get(), -1, left) != 0) {
                // Its answers would come out of step with our commands from now on.
                lose(false);
                return ETIMEDOUT;
            }
        }
    }
}
