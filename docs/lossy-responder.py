#!/usr/bin/env python3
"""A test host for the chart's pictures of a hard network: answers ICMP echo requests that arrive
on a TUN device after 10 to 30 ms, drops 5 % of them and answers 0.5 % after 150 to 400 ms.
Runs inside a private network namespace only: docs/take-chart-pictures.sh starts it."""
import fcntl
import heapq
import os
import random
import select
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from importlib import import_module

reply_to = import_module("screenshot-responder").reply_to

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000


def main() -> None:
    name = sys.argv[1] if len(sys.argv) > 1 else "lossy0"
    random.seed(28)
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    print("ready", flush=True)
    pending = []
    while True:
        now = time.monotonic()
        timeout = max(0.0, pending[0][0] - now) if pending else 1.0
        readable, _, _ = select.select([tun], [], [], timeout)
        if readable:
            answer = reply_to(os.read(tun, 65535))
            draw = random.random()
            if answer and draw >= 0.05:
                delay = random.uniform(150, 400) if draw < 0.055 else random.uniform(10, 30)
                heapq.heappush(pending, (time.monotonic() + delay / 1000.0, answer))
        while pending and pending[0][0] <= time.monotonic():
            os.write(tun, heapq.heappop(pending)[1])


if __name__ == "__main__":
    main()
