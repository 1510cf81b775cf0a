#!/usr/bin/env python3
"""Writes a made-up day of a 100 ms run as the program records it, for the README's picture of a
reviewed day: replies of 15 to 26 ms that swell about 1:30 and 13:30, a
spike now and then, two spells of timeouts (3:00 and 16:30) and one of failed requests (9:12).

    docs/made-up-day.py FILE
"""
import math
import random
import sys
from datetime import datetime, timedelta, timezone

INTERVAL_MS = 100
ROWS = 24 * 3600 * 1000 // INTERVAL_MS
START = datetime(2026, 12, 13, 0, 0, 0, tzinfo=timezone.utc)
HOST = "gateway.example"
ADDRESS = "192.0.2.1"
TIMEOUT_SPELLS = [(3 * 3600, 3 * 3600 + 240), (16 * 3600 + 1800, 16 * 3600 + 1800 + 120)]
FAILED_SPELL = (9 * 3600 + 12 * 60, 9 * 3600 + 12 * 60 + 90)


def round_trip_us(seconds, chance):
    hours = seconds / 3600
    swell = 8 * max(0.0, math.cos((hours - 1.5) / 24 * 2 * math.pi * 2)) ** 2
    base = 15 + swell + chance.random() * 3
    if chance.random() < 0.00008:
        base = 40 + chance.random() * 50
    return int(base * 1000)


def main():
    chance = random.Random(20261213)
    with open(sys.argv[1], "w", newline="") as out:
        out.write("seq,sent_utc,run_ms,rtt_ms,result,host,address\r\n")
        for index in range(ROWS):
            run_ms = index * INTERVAL_MS
            seconds = run_ms / 1000
            sent = START + timedelta(milliseconds=run_ms)
            stamp = sent.strftime("%Y-%m-%dT%H:%M:%S.") + f"{sent.microsecond // 1000:03d}Z"
            if any(begin <= seconds < end for begin, end in TIMEOUT_SPELLS):
                rtt, result = "", "timeout"
            elif FAILED_SPELL[0] <= seconds < FAILED_SPELL[1]:
                rtt, result = "", "failed"
            else:
                micro = round_trip_us(seconds, chance)
                rtt, result = f"{micro // 1000}.{micro % 1000:03d}", "reply"
            out.write(f"{index + 1},{stamp},{run_ms},{rtt},{result},{HOST},{ADDRESS}\r\n")


if __name__ == "__main__":
    main()
