/*
 * The messages between vardelo and its ICMP helper, one per datagram of the SOCK_SEQPACKET
 * socket pair the program starts the helper with. Shared by the helper (C) and the engine (C++);
 * both ends run on the same machine, so every field is in host order.
 */
#ifndef VARDELO_ICMP_HELPER_PROTOCOL_H
#define VARDELO_ICMP_HELPER_PROTOCOL_H

#include <stdint.h>

/* Raised whenever a message changes. The helper tells its own in its first message, and the
 * program runs no helper of another: a helper left from another installation would read the
 * program's commands (and the program its answers) as something they are not. */
enum { VARDELO_HELPER_PROTOCOL_VERSION = 4 };

/* What each message is, in its first four bytes. */
enum {
    /* Helper to program, first and once: whether the raw socket opened. */
    VARDELO_HELPER_READY = 0x56485231,
    /* Program to helper: send one echo request. */
    VARDELO_HELPER_SEND_ECHO = 0x56485332,
    /* Helper to program, once for each command: what became of it. */
    VARDELO_HELPER_SENT = 0x56485333,
    /* Helper to program: an echo reply or ICMP error about one of its requests. */
    VARDELO_HELPER_RECEIVED = 0x56485234
};

struct vardelo_helper_ready {
    uint32_t kind;
    /* 0, or the errno of the helper's socket(). */
    int32_t error;
    /* VARDELO_HELPER_PROTOCOL_VERSION of the helper. (Version 1's message ended before it.) */
    uint32_t version;
    /* The identifier of every request the helper sends, as on the wire read in network order.
     * (Version 2's message ended before it.) */
    uint16_t identifier;
    uint16_t reserved; /* 0 */
};

/* Flags of a send command. */
enum {
    /* The two data bytes after the number are written so that the identifier, the sequence and
     * the data sum to 0x5A5A (ones' complement): every request sent so carries one checksum, and
     * a router that balances flows by it keeps them on one path. The size must be 6 or more. */
    VARDELO_HELPER_CONSTANT_CHECKSUM = 1,
    /* Routers may not fragment the request (the DF bit; IPv6: not fragmented by the sender
     * either), whatever MTU the kernel has learnt for the path (IP_PMTUDISC_PROBE). */
    VARDELO_HELPER_DONT_FRAGMENT = 2
};

struct vardelo_helper_send_echo {
    uint32_t kind;
    /* The ICMP sequence of the request. */
    uint16_t sequence;
    /* The IPv4 TTL or IPv6 hop limit of the request: 1 to 255. */
    uint8_t ttl;
    /* VARDELO_HELPER_CONSTANT_CHECKSUM and VARDELO_HELPER_DONT_FRAGMENT, or 0. */
    uint8_t flags;
    /* The echo data follows the program's pattern: this number as a little-endian 32-bit integer,
     * cut to the size when that is below 4, then zero bytes (but for the two bytes a constant
     * checksum asks for). */
    uint32_t tag;
    uint32_t size;
    /* The IPv4 type of service byte or the IPv6 traffic class of the request. (Version 3's
     * command ended before it.) */
    uint8_t type_of_service;
    uint8_t reserved[3]; /* 0 */
    /* The interface the request leaves by whatever the routes say (IP_UNICAST_IF); 0: as the
     * routes say. */
    uint32_t interface_index;
};

struct vardelo_helper_sent {
    uint32_t kind;
    /* 0 when the request went out, else the errno that kept it off the wire. */
    int32_t error;
    uint16_t sequence;
    uint16_t reserved;
    uint32_t reserved2;
    /* CLOCK_MONOTONIC just before the request went out, in nanoseconds. */
    int64_t sent_at;
};

/* Followed by the packet as the raw socket read it: the IP header and the ICMP message for IPv4,
 * the ICMPv6 message alone for IPv6. */
struct vardelo_helper_received {
    uint32_t kind;
    /* IPv6: the scope of the source address. */
    uint32_t scope_id;
    /* The kernel's receive stamp on CLOCK_REALTIME in nanoseconds, or -1 without one. */
    int64_t received_at;
    /* The packet's source: 4 bytes for IPv4, 16 for IPv6. */
    uint8_t source[16];
};

/* The largest echo data per family, as for the program's own sockets. */
enum { VARDELO_HELPER_MAXIMUM_DATA_V4 = 65507, VARDELO_HELPER_MAXIMUM_DATA_V6 = 65527 };

#endif
