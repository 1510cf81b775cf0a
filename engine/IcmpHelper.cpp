#include "engine/IcmpHelper.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace IcmpHelper {
namespace {

std::string ExecutableFolder() {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return {};
    }
    const std::string executable(path.data(), static_cast<std::size_t>(length));
    const auto slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

bool IsExecutableFile(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// Reads the helper's one message: its result and, on success, the socket. Waits up to limit,
// and not at all once wakeFd is readable.
UniqueFd ReceiveSocket(int channel, int wakeFd, std::chrono::milliseconds limit) {
    pollfd descriptors[2] = {{channel, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    int ready = 0;
    do {
        ready = poll(descriptors, count, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (descriptors[0].revents & POLLIN) == 0) {
        return {};
    }
    int error = -1;
    iovec data{&error, sizeof error};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(channel, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    UniqueFd socket;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); received > 0 && header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int))) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            socket.Reset(fd);
        }
    }
    if (received != static_cast<ssize_t>(sizeof error) || error != 0 ||
        (message.msg_flags & MSG_CTRUNC) != 0) {
        return {};
    }
    return socket;
}

} // namespace

std::string Locate() {
    const std::string folder = ExecutableFolder();
    std::vector<std::string> candidates;
    if (!folder.empty()) {
        candidates.push_back(folder + "/" + FileName);
        candidates.push_back(folder + "/" VARDELO_LIBEXEC_FROM_BIN "/vardelo/" + FileName);
    }
    candidates.push_back(VARDELO_HELPER_INSTALL_PATH);
    for (const std::string& candidate : candidates) {
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    return candidates.back();
}

UniqueFd OpenRawSocket(const std::string& path, int family, int wakeFd, std::chrono::milliseconds limit) {
    int channel[2] = {-1, -1};
    if (path.empty() || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
        return {};
    }
    UniqueFd ours(channel[0]);
    UniqueFd theirs(channel[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's standard input is its end of the channel; it inherits nothing else.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::string program = path;
    std::string argument = family == AF_INET6 ? "6" : "4";
    char* arguments[] = {program.data(), argument.data(), nullptr};
    char* environment[] = {nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    theirs.Reset();
    if (spawned != 0) {
        return {};
    }
    UniqueFd socket = ReceiveSocket(ours.get(), wakeFd, limit);
    // A helper that answered exits at once; one that did not is ended here.
    if (!socket.valid()) {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return socket;
}

} // namespace IcmpHelper
