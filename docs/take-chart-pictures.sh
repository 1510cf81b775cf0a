#!/bin/bash
# The chart on a hard network, before and after the readability work and with each option: pings a
# test host of its own (docs/lossy-responder.py: 10-30 ms, 5 % lost, 0.5 % late by 150-400 ms)
# every 10 ms for a little over three minutes in a private network namespace, records the results
# as the program's CSV, then draws the last three minutes with vardelo-chart-look.
#   docs/take-chart-pictures.sh LOOK_AFTER [LOOK_BEFORE]   (as root)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
after="$1"
before="${2:-}"
recording="${RECORDING:-$root/build/lossy-host.csv}"

if [ ! -s "$recording" ]; then
  if [ "${VARDELO_PICTURE_NAMESPACE:-}" != 1 ]; then
    exec unshare --net env VARDELO_PICTURE_NAMESPACE=1 RECORDING="$recording" "$0" "$@"
  fi
  ip link set lo up
  coproc responder { exec python3 "$root/docs/lossy-responder.py" lossy0; }
  read -r _ <&"${responder[0]}"
  trap 'kill $responder_PID 2>/dev/null || true' EXIT
  ip link set lossy0 up
  ip addr add 198.19.0.1/24 dev lossy0
  count=19000
  ping -n -i 0.01 -W 1 -c "$count" 198.19.0.2 | python3 -c '
import re, sys
count = int(sys.argv[1])
rtts = {}
for line in sys.stdin:
    found = re.search(r"icmp_seq=(\d+) .*time=([0-9.]+) ms", line)
    if found:
        rtts[int(found.group(1))] = float(found.group(2))
print("seq,sent_utc,run_ms,rtt_ms,result", end="\r\n")
for seq in range(1, count + 1):
    rtt = rtts.get(seq)
    run_ms = (seq - 1) * 10
    if rtt is None:
        print(f"{seq},,{run_ms},,timeout", end="\r\n")
    else:
        print(f"{seq},,{run_ms},{rtt:.3f},reply", end="\r\n")
' "$count" > "$recording.part"
  mv "$recording.part" "$recording"
  kill $responder_PID 2>/dev/null || true
  exec env -u VARDELO_PICTURE_NAMESPACE "$0" "$@"
fi

size=(900 360 180)
[ -n "$before" ] && "$before" "$root/docs/chart-lossy-before.png" "${size[@]}" --recording "$recording"
"$after" "$root/docs/chart-lossy-after.png" "${size[@]}" --recording "$recording"
"$after" "$root/docs/chart-lossy-typical.png" "${size[@]}" --recording "$recording" --typical
"$after" "$root/docs/chart-lossy-log.png" "${size[@]}" --recording "$recording" --log
"$after" "$root/docs/chart-lossy-dark.png" "${size[@]}" --recording "$recording" --dark
"$after" "$root/docs/chart-lossy-dark-typical.png" "${size[@]}" --recording "$recording" --dark --typical
