#!/bin/sh
# Runs a window test program on a private headless X server, so tests never
# touch the user's screen or clipboard and parallel runs never share one.
# The server picks a free display itself (-displayfd), which avoids the race
# of probing for free display numbers. Without Xvfb the program runs on the
# current display.
set -u
# Sanitizer builds: fontconfig, under Tk's fonts, never frees its caches.
LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi
# ORBILANE_TEST_DPI sets the screen's dots per inch (96 unless given: Xvfb's
# own default, 100, would scale the window); the screen grows with it, so
# the window at its full size fits on it as on a 1600 x 1000 screen at 96.
dpi=${ORBILANE_TEST_DPI:-96}
export ORBILANE_TEST_DPI="$dpi"
width=$((1600 * dpi / 96))
height=$((1000 * dpi / 96))
work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -dpi "$dpi" -nolisten tcp 3>"$work/display" \
  2>"$work/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
read -r number <"$work/display" || number=""
if [ -z "$number" ]; then
  echo "run_in_xvfb: Xvfb did not start:" >&2
  cat "$work/server.log" >&2
  exit 125
fi
DISPLAY=":$number" "$@"
