/*
 * Sends vardelo's echo requests through one raw ICMP socket and hands back what answers them.
 *
 * This is the only file that is given CAP_NET_RAW, and whoever holds a raw socket can forge any
 * packet, so the socket never leaves this process and the capability is gone before the first
 * command is read. The one argument is the address to ping (numeric IPv4 or IPv6, an IPv6 scope
 * as "%<number>"); the program that started it is on the other end of the SOCK_SEQPACKET socket
 * on standard input. The helper then:
 *   - opens one raw ICMP or ICMPv6 socket, drops every capability and answers with its result
 *     (icmp-helper-protocol.h);
 *   - on each command sends one echo request that it builds itself (its own identifier, the
 *     program's payload pattern, the TTL, type of service, interface and fragmenting the command
 *     names) to that one address, no faster than the program's fastest interval needs, and
 *     answers with the send time or the error;
 *   - passes on echo replies from that address to its identifier and ICMP errors quoting its
 *     own requests to it, each with the kernel's receive stamp, and nothing else;
 *   - refuses anything malformed, and exits when the program closes its end.
 * It reads no environment, no file and no other input; a file capability makes the loader run it
 * in secure mode, which ignores LD_PRELOAD and the like.
 */
#define _GNU_SOURCE

#include "icmp-helper-protocol.h"

#include <arpa/inet.h>
#include <errno.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { Finished = 0, SocketRefused = 1, Usage = 2, NoChannel = 3, PrivilegeKept = 4 };

/* The program's shortest interval is 10 ms and it never sends a missed request late in a burst,
 * so it needs at most one request per 10 ms plus the odd pair close together after a late send.
 * A bucket of 16 requests refilled every 8 ms leaves room for that and keeps anyone else who
 * runs the helper from flooding with it. */
enum { BurstRequests = 16, RefillNanoseconds = 8000000 };

/* How many received packets one pass passes on before it looks at the commands again. */
enum { ReceivesPerPass = 64 };

/* The socket's own TTL (hop limit); a request with another carries it on its send alone. */
enum { DefaultTtl = 64 };

/* Where a constant checksum's two data bytes go, and what the sum comes to (the program's
 * IcmpPacket::balanceChecksum writes the same). */
enum { BalanceOffset = 4, BalancedData = BalanceOffset + 2, BalancedSum = 0x5A5A };

static struct {
    int ipv6;
    struct sockaddr_storage address;
    socklen_t address_length;
    uint8_t target[16];
    uint8_t identifier[2]; /* network order, as on the wire */
    int channel;
    int raw;
    double tokens;
    int64_t refilled_at;
    /* What the socket is set to now; a request that differs changes it before it goes. */
    int dont_fragment;
    int type_of_service;
    uint32_t interface_index;
} helper;

static uint8_t packet[8 + VARDELO_HELPER_MAXIMUM_DATA_V6];
static uint8_t received[65536 + 64];

static int64_t now_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static void complain(const char* text) {
    (void)!write(STDERR_FILENO, text, strlen(text));
}

/* "198.19.0.1", "2001:db8::1" or "fe80::1%3"; nothing else. */
static int parse_address(const char* text) {
    char copy[INET6_ADDRSTRLEN + 16];
    if (strlen(text) >= sizeof copy) {
        return 0;
    }
    strcpy(copy, text);
    memset(&helper.address, 0, sizeof helper.address);
    struct sockaddr_in v4;
    memset(&v4, 0, sizeof v4);
    if (inet_pton(AF_INET, copy, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        memcpy(&helper.address, &v4, sizeof v4);
        helper.address_length = sizeof v4;
        memcpy(helper.target, &v4.sin_addr, 4);
        return 1;
    }
    struct sockaddr_in6 v6;
    memset(&v6, 0, sizeof v6);
    char* scope = strchr(copy, '%');
    if (scope != NULL) {
        *scope++ = '\0';
        if (*scope < '0' || *scope > '9') {
            return 0;
        }
        char* end = NULL;
        errno = 0;
        const unsigned long number = strtoul(scope, &end, 10);
        if (errno != 0 || *end != '\0' || number > UINT32_MAX) {
            return 0;
        }
        v6.sin6_scope_id = (uint32_t)number;
    }
    if (inet_pton(AF_INET6, copy, &v6.sin6_addr) != 1) {
        return 0;
    }
    v6.sin6_family = AF_INET6;
    memcpy(&helper.address, &v6, sizeof v6);
    helper.address_length = sizeof v6;
    memcpy(helper.target, &v6.sin6_addr, 16);
    helper.ipv6 = 1;
    return 1;
}

static int is_seqpacket_unix_socket(int fd) {
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        return 0;
    }
    length = sizeof domain;
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && type == SOCK_SEQPACKET &&
           domain == AF_UNIX;
}

/* Empties every capability set this process has and keeps it from gaining any again. */
static int drop_privilege(void) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3];
    memset(none, 0, sizeof none);
    if (syscall(SYS_capset, &header, none) != 0) {
        return 0;
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    /* A process that ran with a capability is already not dumpable; say so outright, as this is
     * what keeps the same user from taking the socket with ptrace or pidfd_getfd. */
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return 0;
    }
    struct __user_cap_data_struct now[_LINUX_CAPABILITY_U32S_3];
    memset(now, 0xff, sizeof now);
    if (syscall(SYS_capget, &header, now) != 0) {
        return 0;
    }
    for (int index = 0; index < _LINUX_CAPABILITY_U32S_3; ++index) {
        if (now[index].effective != 0 || now[index].permitted != 0 || now[index].inheritable != 0) {
            return 0;
        }
    }
    return 1;
}

/* The same choices the program makes for its own sockets: TTL 64, no DF bit, only echo replies
 * and the errors that can quote a request get through, kernel receive stamps. */
static int configure(void) {
    const int on = 1;
    const int ttl = DefaultTtl;
    const int zero = 0;
    const int buffer = 8 * 1024 * 1024;
    if (helper.ipv6) {
        const int no_discovery = IPV6_PMTUDISC_DONT;
        struct icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_PACKET_TOO_BIG, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_PARAM_PROB, &filter);
        if (setsockopt(helper.raw, SOL_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) != 0 ||
            setsockopt(helper.raw, SOL_IPV6, IPV6_TCLASS, &zero, sizeof zero) != 0 ||
            setsockopt(helper.raw, SOL_IPV6, IPV6_MTU_DISCOVER, &no_discovery, sizeof no_discovery) != 0 ||
            setsockopt(helper.raw, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0) {
            return 0;
        }
    } else {
        const int no_discovery = IP_PMTUDISC_DONT;
        struct icmp_filter filter;
        filter.data = ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED) |
                        (1U << ICMP_PARAMETERPROB));
        if (setsockopt(helper.raw, SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
            setsockopt(helper.raw, SOL_IP, IP_TOS, &zero, sizeof zero) != 0 ||
            setsockopt(helper.raw, SOL_IP, IP_MTU_DISCOVER, &no_discovery, sizeof no_discovery) != 0 ||
            setsockopt(helper.raw, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0) {
            return 0;
        }
    }
    if (setsockopt(helper.raw, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        return 0;
    }
    /* Capped by net.core.rmem_max; many unread large replies must fit while the program is busy. */
    setsockopt(helper.raw, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(helper.channel, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    return 1;
}

static int send_message(const void* header, size_t header_length, const void* data, size_t data_length) {
    struct iovec parts[2] = {{(void*)header, header_length}, {(void*)data, data_length}};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = parts;
    message.msg_iovlen = data_length > 0 ? 2 : 1;
    ssize_t sent;
    do {
        sent = sendmsg(helper.channel, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == (ssize_t)(header_length + data_length);
}

static uint16_t checksum(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t index = 0; index + 1 < length; index += 2) {
        sum += (uint32_t)(bytes[index] << 8 | bytes[index + 1]);
    }
    if (length % 2 != 0) {
        sum += (uint32_t)(bytes[length - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return (uint16_t)~sum;
}

/* The ones' complement sum of the identifier, the sequence and the data, then the two data bytes
 * after the number that bring it to BalancedSum; the rest of the data is zero there. */
static void balance_checksum(uint8_t* echo, uint32_t size) {
    uint8_t* data = echo + 8;
    data[BalanceOffset] = 0;
    data[BalanceOffset + 1] = 0;
    uint32_t sum = (uint32_t)(echo[4] << 8 | echo[5]) + (uint32_t)(echo[6] << 8 | echo[7]);
    for (uint32_t index = 0; index < size && index < BalanceOffset + 2; index += 2) {
        sum += (uint32_t)(data[index] << 8 | data[index + 1]);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    /* sum plus its complement is a zero; BalancedSum added to it is BalancedSum. */
    sum = (~sum & 0xFFFF) + BalancedSum;
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    data[BalanceOffset] = (uint8_t)(sum >> 8);
    data[BalanceOffset + 1] = (uint8_t)sum;
}

static int take_token(void) {
    const int64_t now = now_ns();
    helper.tokens += (double)(now - helper.refilled_at) / RefillNanoseconds;
    helper.refilled_at = now;
    if (helper.tokens > BurstRequests) {
        helper.tokens = BurstRequests;
    }
    if (helper.tokens < 1) {
        return 0;
    }
    helper.tokens -= 1;
    return 1;
}

/* Sets the socket to the command's fragmenting, type of service and interface where they differ
 * from what it has; returns 0 or the errno of the option the kernel refused. The program's own
 * sockets are set the same way (IcmpSocket). */
static int apply_way(const struct vardelo_helper_send_echo* command) {
    const int dont_fragment = (command->flags & VARDELO_HELPER_DONT_FRAGMENT) != 0;
    if (dont_fragment != helper.dont_fragment) {
        const int discovery = helper.ipv6 ? (dont_fragment ? IPV6_PMTUDISC_PROBE : IPV6_PMTUDISC_DONT)
                                          : (dont_fragment ? IP_PMTUDISC_PROBE : IP_PMTUDISC_DONT);
        const int set =
            helper.ipv6
                ? setsockopt(helper.raw, SOL_IPV6, IPV6_MTU_DISCOVER, &discovery, sizeof discovery) == 0 &&
                      setsockopt(helper.raw, SOL_IPV6, IPV6_DONTFRAG, &dont_fragment, sizeof dont_fragment) ==
                          0
                : setsockopt(helper.raw, SOL_IP, IP_MTU_DISCOVER, &discovery, sizeof discovery) == 0;
        if (!set) {
            return errno;
        }
        helper.dont_fragment = dont_fragment;
    }
    if (command->type_of_service != helper.type_of_service) {
        const int type_of_service = command->type_of_service;
        if (setsockopt(helper.raw, helper.ipv6 ? SOL_IPV6 : SOL_IP, helper.ipv6 ? IPV6_TCLASS : IP_TOS,
                       &type_of_service, sizeof type_of_service) != 0) {
            return errno;
        }
        helper.type_of_service = type_of_service;
    }
    if (command->interface_index != helper.interface_index) {
        /* Both options take the index in network order. */
        const uint32_t index = htonl(command->interface_index);
        if (setsockopt(helper.raw, helper.ipv6 ? SOL_IPV6 : SOL_IP,
                       helper.ipv6 ? IPV6_UNICAST_IF : IP_UNICAST_IF, &index, sizeof index) != 0) {
            return errno;
        }
        helper.interface_index = command->interface_index;
    }
    return 0;
}

/* Builds and sends the request a well-formed command asks for; returns 0 or the errno. */
static int send_echo(const struct vardelo_helper_send_echo* command, int64_t* sent_at) {
    const uint32_t maximum = helper.ipv6 ? VARDELO_HELPER_MAXIMUM_DATA_V6 : VARDELO_HELPER_MAXIMUM_DATA_V4;
    const int balance = (command->flags & VARDELO_HELPER_CONSTANT_CHECKSUM) != 0;
    const uint8_t known = VARDELO_HELPER_CONSTANT_CHECKSUM | VARDELO_HELPER_DONT_FRAGMENT;
    if ((command->flags & ~known) != 0 || command->ttl == 0 || command->size > maximum ||
        (balance && command->size < BalancedData) || command->reserved[0] != 0 || command->reserved[1] != 0 ||
        command->reserved[2] != 0) {
        return EINVAL;
    }
    const int refused = apply_way(command);
    if (refused != 0) {
        return refused;
    }
    if (!take_token()) {
        return EBUSY;
    }
    const size_t length = 8 + command->size;
    memset(packet, 0, 8 + (command->size < 4 ? command->size : 4));
    packet[0] = helper.ipv6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
    memcpy(packet + 4, helper.identifier, 2);
    packet[6] = (uint8_t)(command->sequence >> 8);
    packet[7] = (uint8_t)command->sequence;
    for (uint32_t index = 0; index < command->size && index < 4; ++index) {
        packet[8 + index] = (uint8_t)(command->tag >> (8 * index));
    }
    if (balance) {
        balance_checksum(packet, command->size);
    }
    /* The kernel fills in the ICMPv6 checksum, which covers addresses only it knows. */
    if (!helper.ipv6) {
        const uint16_t sum = checksum(packet, length);
        packet[2] = (uint8_t)(sum >> 8);
        packet[3] = (uint8_t)sum;
    }
    struct iovec data = {packet, length};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_name = &helper.address;
    message.msg_namelen = helper.address_length;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    union {
        char buffer[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;
    memset(&control, 0, sizeof control);
    if (command->ttl != DefaultTtl) {
        const int ttl = command->ttl;
        message.msg_control = control.buffer;
        message.msg_controllen = sizeof control.buffer;
        struct cmsghdr* item = CMSG_FIRSTHDR(&message);
        item->cmsg_level = helper.ipv6 ? SOL_IPV6 : SOL_IP;
        item->cmsg_type = helper.ipv6 ? IPV6_HOPLIMIT : IP_TTL;
        item->cmsg_len = CMSG_LEN(sizeof ttl);
        memcpy(CMSG_DATA(item), &ttl, sizeof ttl);
    }
    for (;;) {
        *sent_at = now_ns();
        if (sendmsg(helper.raw, &message, 0) >= 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

/* Reads one command and answers it. Returns 0 when the program closed its end. */
static int serve_command(void) {
    union {
        struct vardelo_helper_send_echo command;
        uint8_t bytes[64];
    } input;
    union {
        char buffer[CMSG_SPACE(16 * sizeof(int))];
        struct cmsghdr align;
    } control;
    struct iovec data = {&input, sizeof input};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    memset(&input, 0, sizeof input);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;
    const ssize_t length = recvmsg(helper.channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC | MSG_TRUNC);
    if (length == 0) {
        return 0;
    }
    if (length < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    /* Descriptors sent to the helper are closed unused; a command that brings any is refused. */
    int brought_something = message.msg_controllen > 0 || (message.msg_flags & MSG_CTRUNC) != 0;
    for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header != NULL;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t index = 0; index < count; ++index) {
                int fd = -1;
                memcpy(&fd, CMSG_DATA(header) + index * sizeof(int), sizeof fd);
                close(fd);
            }
        }
    }
    struct vardelo_helper_sent answer;
    memset(&answer, 0, sizeof answer);
    answer.kind = VARDELO_HELPER_SENT;
    if (brought_something || length != (ssize_t)sizeof input.command ||
        input.command.kind != VARDELO_HELPER_SEND_ECHO) {
        answer.error = EINVAL;
    } else {
        answer.sequence = input.command.sequence;
        int64_t sent_at = 0;
        answer.error = send_echo(&input.command, &sent_at);
        answer.sent_at = sent_at;
    }
    return send_message(&answer, sizeof answer, NULL, 0);
}

static int is_our_identifier(const uint8_t* echo) {
    return memcmp(echo + 4, helper.identifier, 2) == 0;
}

/* Whether the packet came from the one address the helper sends to. Every user's echo replies
 * reach a raw socket, and an identifier is easily guessed: a reply from anywhere else is someone
 * else's, whatever identifier it carries. */
static int is_from_target(const struct sockaddr_storage* peer) {
    if (helper.ipv6) {
        struct sockaddr_in6 v6;
        struct sockaddr_in6 target;
        if (peer->ss_family != AF_INET6) {
            return 0;
        }
        memcpy(&v6, peer, sizeof v6);
        memcpy(&target, &helper.address, sizeof target);
        return memcmp(&v6.sin6_addr, helper.target, 16) == 0 &&
               (target.sin6_scope_id == 0 || v6.sin6_scope_id == target.sin6_scope_id);
    }
    struct sockaddr_in v4;
    if (peer->ss_family != AF_INET) {
        return 0;
    }
    memcpy(&v4, peer, sizeof v4);
    return memcmp(&v4.sin_addr, helper.target, 4) == 0;
}

/* An IPv4 packet (IP header, then ICMP) that is an echo reply from our address to our identifier
 * or an error quoting one of our requests to our address. */
static int is_ours_v4(const uint8_t* bytes, size_t length, int from_target) {
    if (length < 20 || (bytes[0] >> 4) != 4) {
        return 0;
    }
    const size_t header = (size_t)(bytes[0] & 0x0F) * 4;
    if (header < 20 || length < header + 8) {
        return 0;
    }
    const uint8_t* icmp = bytes + header;
    const size_t icmp_length = length - header;
    if (icmp[0] == ICMP_ECHOREPLY) {
        return from_target && is_our_identifier(icmp);
    }
    if (icmp[0] != ICMP_DEST_UNREACH && icmp[0] != ICMP_TIME_EXCEEDED && icmp[0] != ICMP_PARAMETERPROB) {
        return 0;
    }
    const uint8_t* quoted = icmp + 8;
    const size_t quoted_length = icmp_length - 8;
    if (quoted_length < 20 || (quoted[0] >> 4) != 4) {
        return 0;
    }
    const size_t quoted_header = (size_t)(quoted[0] & 0x0F) * 4;
    if (quoted_header < 20 || quoted_length < quoted_header + 8 || quoted[9] != IPPROTO_ICMP ||
        memcmp(quoted + 16, helper.target, 4) != 0) {
        return 0;
    }
    const uint8_t* request = quoted + quoted_header;
    return request[0] == ICMP_ECHO && is_our_identifier(request);
}

/* An ICMPv6 message that is an echo reply from our address to our identifier or an error quoting
 * one of our requests (after any extension headers) to our address. */
static int is_ours_v6(const uint8_t* message, size_t length, int from_target) {
    if (length < 8) {
        return 0;
    }
    if (message[0] == ICMP6_ECHO_REPLY) {
        return from_target && is_our_identifier(message);
    }
    if (message[0] < ICMP6_DST_UNREACH || message[0] > ICMP6_PARAM_PROB) {
        return 0;
    }
    const uint8_t* quoted = message + 8;
    const size_t quoted_length = length - 8;
    if (quoted_length < 40 || (quoted[0] >> 4) != 6 || memcmp(quoted + 24, helper.target, 16) != 0) {
        return 0;
    }
    uint8_t next = quoted[6];
    size_t offset = 40;
    for (int headers = 0; next != IPPROTO_ICMPV6; ++headers) {
        if (headers == 8 || quoted_length < offset + 8) {
            return 0;
        }
        if (next == IPPROTO_HOPOPTS || next == IPPROTO_ROUTING || next == IPPROTO_DSTOPTS) {
            next = quoted[offset];
            offset += ((size_t)quoted[offset + 1] + 1) * 8;
        } else if (next == IPPROTO_FRAGMENT) {
            /* Only the first fragment holds the ICMPv6 header. */
            if (((quoted[offset + 2] << 8 | quoted[offset + 3]) & 0xFFF8) != 0) {
                return 0;
            }
            next = quoted[offset];
            offset += 8;
        } else {
            return 0;
        }
    }
    return quoted_length >= offset + 8 && quoted[offset] == ICMP6_ECHO_REQUEST &&
           is_our_identifier(quoted + offset);
}

/* Passes on what the raw socket holds for us. Returns 0 when the program's end is gone. */
static int forward_received(void) {
    for (int count = 0; count < ReceivesPerPass; ++count) {
        struct sockaddr_storage peer;
        union {
            char buffer[256];
            struct cmsghdr align;
        } control;
        struct iovec data = {received, sizeof received};
        struct msghdr message;
        memset(&message, 0, sizeof message);
        memset(&peer, 0, sizeof peer);
        message.msg_name = &peer;
        message.msg_namelen = sizeof peer;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.buffer;
        message.msg_controllen = sizeof control.buffer;
        const ssize_t length = recvmsg(helper.raw, &message, MSG_DONTWAIT);
        if (length < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS ||
                   errno == ENOMEM;
        }
        const int from_target = is_from_target(&peer);
        if (!(helper.ipv6 ? is_ours_v6(received, (size_t)length, from_target)
                          : is_ours_v4(received, (size_t)length, from_target))) {
            continue;
        }
        struct vardelo_helper_received header;
        memset(&header, 0, sizeof header);
        header.kind = VARDELO_HELPER_RECEIVED;
        header.received_at = -1;
        for (struct cmsghdr* item = CMSG_FIRSTHDR(&message); item != NULL;
             item = CMSG_NXTHDR(&message, item)) {
            if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_TIMESTAMPNS) {
                struct timespec stamp;
                memcpy(&stamp, CMSG_DATA(item), sizeof stamp);
                header.received_at = (int64_t)stamp.tv_sec * 1000000000 + stamp.tv_nsec;
            }
        }
        if (peer.ss_family == AF_INET6) {
            struct sockaddr_in6 v6;
            memcpy(&v6, &peer, sizeof v6);
            memcpy(header.source, &v6.sin6_addr, 16);
            header.scope_id = v6.sin6_scope_id;
        } else if (peer.ss_family == AF_INET) {
            struct sockaddr_in v4;
            memcpy(&v4, &peer, sizeof v4);
            memcpy(header.source, &v4.sin_addr, 4);
        }
        if (!send_message(&header, sizeof header, received, (size_t)length)) {
            return 0;
        }
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2 || argv[1] == NULL || !parse_address(argv[1])) {
        complain("usage: vardelo-icmp-helper ADDRESS (started by vardelo, not by hand)\n");
        return Usage;
    }
    helper.channel = STDIN_FILENO;
    if (!is_seqpacket_unix_socket(helper.channel)) {
        complain("vardelo-icmp-helper: standard input is not the program's socket\n");
        return NoChannel;
    }
    helper.raw = helper.ipv6 ? socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6)
                             : socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int socket_error = helper.raw >= 0 ? 0 : errno;
    if (!drop_privilege()) {
        complain("vardelo-icmp-helper: cannot drop its privilege\n");
        return PrivilegeKept;
    }
    struct vardelo_helper_ready ready = {VARDELO_HELPER_READY, socket_error, VARDELO_HELPER_PROTOCOL_VERSION,
                                         0, 0};
    if (helper.raw >= 0 && !configure()) {
        ready.error = errno != 0 ? errno : EINVAL;
    }
    if (ready.error == 0 &&
        getrandom(helper.identifier, sizeof helper.identifier, 0) != (ssize_t)sizeof helper.identifier) {
        ready.error = errno != 0 ? errno : EIO;
    }
    ready.identifier = (uint16_t)(helper.identifier[0] << 8 | helper.identifier[1]);
    if (!send_message(&ready, sizeof ready, NULL, 0)) {
        return NoChannel;
    }
    if (ready.error != 0) {
        return SocketRefused;
    }
    helper.tokens = BurstRequests;
    helper.refilled_at = now_ns();

    for (;;) {
        struct pollfd descriptors[2] = {{helper.channel, POLLIN, 0}, {helper.raw, POLLIN, 0}};
        if (poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return NoChannel;
        }
        if ((descriptors[1].revents & POLLIN) != 0 && !forward_received()) {
            return Finished;
        }
        if ((descriptors[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !serve_command()) {
            return Finished;
        }
    }
}
