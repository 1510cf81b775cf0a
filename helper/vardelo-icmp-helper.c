/*
 * Opens one raw ICMP socket and hands it to the program that started it, then exits.
 *
 * This is the only file that is given CAP_NET_RAW, so it does as little as it can: its one
 * argument is the address family ("4" or "6"), the socket goes back over the Unix socket the
 * program left on standard input (SCM_RIGHTS), and it reads no environment, no file and no
 * other input. A file capability makes the loader run it in secure mode, which ignores
 * LD_PRELOAD and the like. Anything else it is given is refused with a nonzero exit.
 *
 * The message carries one int: 0 with the socket attached, or the errno of socket() without it.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

enum { Sent = 0, SocketRefused = 1, Usage = 2, NoChannel = 3 };

static int send_result(int channel, int error, int socket_fd) {
    union {
        char buffer[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;
    struct iovec data = {&error, sizeof error};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    memset(&control, 0, sizeof control);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (socket_fd >= 0) {
        message.msg_control = control.buffer;
        message.msg_controllen = sizeof control.buffer;
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &socket_fd, sizeof(int));
    }
    ssize_t sent;
    do {
        sent = sendmsg(channel, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == (ssize_t)sizeof error;
}

int main(int argc, char** argv) {
    if (argc != 2 || argv[1] == NULL || (strcmp(argv[1], "4") != 0 && strcmp(argv[1], "6") != 0)) {
        static const char usage[] = "usage: vardelo-icmp-helper 4|6 (started by vardelo, not by hand)\n";
        (void)!write(STDERR_FILENO, usage, sizeof usage - 1);
        return Usage;
    }
    const int channel = STDIN_FILENO;
    struct stat status;
    if (fstat(channel, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        static const char no_channel[] = "vardelo-icmp-helper: standard input is not a socket\n";
        (void)!write(STDERR_FILENO, no_channel, sizeof no_channel - 1);
        return NoChannel;
    }
    const int ipv6 = argv[1][0] == '6';
    const int socket_fd = ipv6 ? socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6)
                               : socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int error = socket_fd >= 0 ? 0 : errno;
    if (!send_result(channel, error, socket_fd)) {
        return NoChannel;
    }
    return socket_fd >= 0 ? Sent : SocketRefused;
}
