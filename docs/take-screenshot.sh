#!/usr/bin/env bash
# Takes the README's screenshot of the real window: the program runs under a virtual X server in a
# private network namespace, pinging a test host of its own (docs/screenshot-responder.py) that
# stops answering for a few seconds, so the chart shows a timeout band; zoom, scroll, wheel, drag and the track cursor are exercised on the way.
#   docs/take-screenshot.sh [path/to/vardelo] [output.png]
# Needs root (network namespace), xvfb-run, xdotool and imagemagick's import.
#
# The pictures at each font size and scale need no network and no X server: they are drawn from
# made-up results by build/test/tests/ui/vardelo-window-picture with the general font set.
#   docs/take-screenshot.sh --fonts [path/to/vardelo-window-picture]
#
# The picture of the event list beside the chart is drawn offscreen too, from a real run against
# the lab host in a private network namespace (as root), by build/test/tests/lab/vardelo-events-picture.
#   docs/take-screenshot.sh --events [path/to/vardelo-events-picture]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = --events ]; then
  picture="${2:-$root/build/test/tests/lab/vardelo-events-picture}"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$(mktemp -d)" "$picture" "DejaVu Sans" 9 "$root/docs/vardelo-events.png"
  exit 0
fi
if [ "${1:-}" = --fonts ]; then
  picture="${2:-$root/build/test/tests/ui/vardelo-window-picture}"
  export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$(mktemp -d)"
  "$picture" "DejaVu Sans" 9 "$root/docs/vardelo.png"
  for points in 10 11; do
    "$picture" "DejaVu Sans" "$points" "$root/docs/vardelo-${points}pt.png"
  done
  QT_SCALE_FACTOR=2 "$picture" "DejaVu Sans" 10 "$root/docs/vardelo-200.png"
  "$picture" "DejaVu Sans" 9 "$root/docs/vardelo-fractions.png" -u 1
  exit 0
fi
binary="${1:-$root/build/release/ui/vardelo}"
output="${2:-$root/docs/vardelo.png}"
shots="${SHOTS_DIR:-$(mktemp -d)}"
mkdir -p "$shots"

if [ "${VARDELO_SCREENSHOT_NAMESPACE:-}" != 1 ]; then
  exec unshare --net env VARDELO_SCREENSHOT_NAMESPACE=1 SHOTS_DIR="$shots" "$0" "$binary" "$output"
fi

# Inside the namespace: 198.19.0.2 sits behind a TUN device whose responder answers after a
# wandering delay and keeps silent from 20 to 26 seconds after it started.
target=198.19.0.2
ip link set lo up
coproc responder { exec python3 "$root/docs/screenshot-responder.py" shot0; }
read -r _ <&"${responder[0]}"
ip link set shot0 up
ip addr add 198.19.0.1/24 dev shot0
trap 'kill $responder_PID 2>/dev/null || true' EXIT

export XDG_RUNTIME_DIR="$(mktemp -d)"
export VARDELO_BINARY="$binary" TARGET="$target" SHOTS="$shots"
xvfb-run -a -s "-screen 0 1100x640x24" bash -euo pipefail -c '
  "$VARDELO_BINARY" -i 100 -n 100000 "$TARGET" &
  app=$!
  wid=""
  for _ in $(seq 50); do
    wid=$(xdotool search --name "^Kestrane Vardelo$" 2>/dev/null | head -n 1) && [ -n "$wid" ] && break
    sleep 0.2
  done
  [ -n "$wid" ] || { echo "window did not appear" >&2; kill $app; exit 1; }
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1000 560 windowfocus "$wid"
  shot() { import -window "$wid" "$SHOTS/$1.png"; }

  sleep 18; shot running
  sleep 14; shot band

  # Keyboard: zoom in twice, scroll left, zoom back out.
  xdotool key --window "$wid" ctrl+Up ctrl+Up; sleep 0.5; shot zoomed
  xdotool key --window "$wid" ctrl+Left ctrl+Left; sleep 0.5; shot scrolled
  xdotool key --window "$wid" ctrl+Down ctrl+Down; sleep 0.5
  # Mouse: wheel over the plot, a drag, and the track cursor.
  xdotool mousemove --window "$wid" 500 300 click 4 click 4; sleep 0.5; shot wheel
  xdotool mousedown 1 mousemove_relative -- 120 0; sleep 0.3; xdotool mouseup 1; sleep 0.5; shot dragged
  xdotool click 5 click 5 click 5; sleep 0.5
  xdotool key --window "$wid" ctrl+Right ctrl+Right ctrl+Right ctrl+Right; sleep 10
  xdotool mousemove --window "$wid" 640 330; sleep 1; shot cursor
  sleep 2; shot final
  kill -TERM $app 2>/dev/null || true
  wait $app 2>/dev/null || true
'
cp "$shots/final.png" "$output"
echo "screenshots in $shots; README picture: $output"
