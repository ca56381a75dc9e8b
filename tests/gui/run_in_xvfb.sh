#!/bin/sh
# Runs a window test program on a private headless X server, so tests never
# touch the user's screen or clipboard. Falls back to the current display
# when Xvfb is not installed.
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
fi
exec "$@"
