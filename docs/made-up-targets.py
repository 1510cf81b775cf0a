#!/usr/bin/env python3
"""Writes three made-up minutes of a 100 ms run of three hosts as the program records it, for the
README's picture of several targets: the gateway answers in 1 to 3 ms, the provider's first router
in 8 to 12 ms and drops about one request in ten, and the far end answers in 25 to 40 ms and is
silent for 3 s at 1:30. Each host's sends lie in its third of the interval on the run's one clock.

    docs/made-up-targets.py FILE
"""
import math
import random
import sys
from datetime import datetime, timedelta, timezone

INTERVAL_MS = 100
ROWS = 3 * 60 * 1000 // INTERVAL_MS
START = datetime(2026, 12, 13, 9, 0, 0, tzinfo=timezone.utc)
TARGETS = [("gw", "192.168.1.1"), ("192.0.2.1", "192.0.2.1"), ("example.net", "198.51.100.7")]


def round_trip_us(target, index, chance):
    if target == 0:
        return int((1.0 + 2.0 * chance.random()) * 1000)
    if target == 1:
        return None if chance.random() < 0.1 else int((8 + 4 * chance.random()) * 1000)
    seconds = index * INTERVAL_MS / 1000
    if 90 <= seconds < 93:
        return None
    return int((25 + 8 * math.sin(seconds / 17) ** 2 + 7 * chance.random()) * 1000)


def main():
    chance = random.Random(37)
    with open(sys.argv[1], "w", newline="") as out:
        out.write("seq,sent_utc,run_ms,rtt_ms,result,host,address\r\n")
        for index in range(ROWS):
            for target, (host, address) in enumerate(TARGETS):
                run_ms = INTERVAL_MS + index * INTERVAL_MS + target * INTERVAL_MS // len(TARGETS)
                sent = START + timedelta(milliseconds=run_ms)
                stamp = sent.strftime("%Y-%m-%dT%H:%M:%S.") + f"{sent.microsecond // 1000:03d}Z"
                rtt = round_trip_us(target, index, chance)
                result = f"{rtt // 1000}.{rtt % 1000:03d},reply" if rtt is not None else ",timeout"
                out.write(f"{index + 1},{stamp},{run_ms},{result},{host},{address}\r\n")


main()
