#!/usr/bin/env python3
"""A test host for the screenshot: answers ICMP echo requests that arrive on a TUN device after a
delay that wanders between about 12 and 45 ms, with now and then a slow reply, and stays silent
between SILENT_FROM and SILENT_UNTIL seconds after it started, so the chart shows a timeout band.
Runs inside the screenshot's private network namespace only: docs/take-screenshot.sh starts it."""
import fcntl
import heapq
import math
import os
import random
import select
import struct
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
SILENT_FROM = 20.0
SILENT_UNTIL = 26.0


def checksum(data: bytes) -> int:
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def reply_to(packet: bytes):
    if len(packet) < 28 or packet[0] >> 4 != 4 or packet[9] != 1:
        return None
    header_length = (packet[0] & 0x0F) * 4
    icmp = bytearray(packet[header_length:])
    if icmp[0] != 8:
        return None
    icmp[0] = 0
    icmp[2:4] = b"\0\0"
    icmp[2:4] = struct.pack("!H", checksum(bytes(icmp)))
    header = bytearray(packet[:header_length])
    header[12:16], header[16:20] = packet[16:20], packet[12:16]
    header[8] = 64
    header[10:12] = b"\0\0"
    header[10:12] = struct.pack("!H", checksum(bytes(header)))
    return bytes(header + icmp)


def delay_ms(elapsed: float) -> float:
    base = 24 + 9 * math.sin(elapsed / 3.0) + 4 * math.sin(elapsed * 1.7)
    if random.random() < 0.03:
        base += random.uniform(15, 30)
    return max(2.0, base + random.uniform(-3, 3))


def main() -> None:
    name = sys.argv[1] if len(sys.argv) > 1 else "shot0"
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    print("ready", flush=True)
    start = time.monotonic()
    pending = []
    while True:
        now = time.monotonic()
        timeout = max(0.0, pending[0][0] - now) if pending else 1.0
        readable, _, _ = select.select([tun], [], [], timeout)
        now = time.monotonic()
        if readable:
            packet = os.read(tun, 65535)
            elapsed = now - start
            answer = reply_to(packet)
            if answer and not SILENT_FROM <= elapsed < SILENT_UNTIL:
                heapq.heappush(pending, (now + delay_ms(elapsed) / 1000.0, answer))
        while pending and pending[0][0] <= time.monotonic():
            os.write(tun, heapq.heappop(pending)[1])


if __name__ == "__main__":
    main()
