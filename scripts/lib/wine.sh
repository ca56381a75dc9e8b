# shellcheck shell=bash
# Running the Windows build under Wine: a private prefix, a virtual X
# display, and every wait bounded. Sourced, not run; needs common.sh first,
# and Wine installed (ORBILANE_WINDOWS_PACKAGES) before it is sourced.

# Debian's wine64 package puts its loader here; elsewhere take it from PATH.
# Usage: orbilane_find_wine NAME CANDIDATE...
orbilane_find_wine() {
  local name=$1 found
  shift
  for found in "$@"; do
    if [[ -x $found ]]; then
      echo "$found"
      return 0
    fi
    if command -v "$found" >/dev/null 2>&1; then
      command -v "$found"
      return 0
    fi
  done
  echo "error: $name is not installed (apt package wine64)" >&2
  return 1
}
ORBILANE_WINE=$(orbilane_find_wine wine64 /usr/lib/wine/wine64 wine64 wine) || exit 1
ORBILANE_WINESERVER=$(orbilane_find_wine wineserver /usr/lib/wine/wineserver64 wineserver64 wineserver) || exit 1
orbilane_need Xvfb xvfb
export ORBILANE_WINE ORBILANE_WINESERVER
export WINEDEBUG=-all
# No Mono or Gecko: their installers would wait for an answer.
# No debugger either: a crash ends the program instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64

# Starts a private X display for everything that follows (DISPLAY is set),
# large enough for the main window at its full size.
# Usage: orbilane_start_display LOG_FOLDER
orbilane_start_display() {
  local log=$1/xvfb.log number_file=$1/xvfb.display
  rm -f "$number_file"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number_file" >"$log" 2>&1 &
  ORBILANE_XVFB_PID=$!
  local waited=0
  until [[ -s $number_file ]]; do
    sleep 0.2
    waited=$((waited + 1))
    if ((waited > 150)); then
      echo "error: Xvfb did not start; see $log" >&2
      return 1
    fi
  done
  DISPLAY=:$(head -n1 "$number_file")
  export DISPLAY
}

orbilane_stop_display() {
  if [[ -n ${ORBILANE_XVFB_PID:-} ]]; then
    kill "$ORBILANE_XVFB_PID" 2>/dev/null || true
  fi
  ORBILANE_XVFB_PID=
}

# Makes WINEPREFIX afresh (the caller sets it).
# A first wineboot on a busy machine has been seen to end at once without a
# word (status and log are kept); a second try then went through.
orbilane_fresh_prefix() {
  local log=$WINEPREFIX.wineboot.log attempt status
  for attempt in 1 2; do
    orbilane_stop_wine
    rm -rf "$WINEPREFIX"
    status=0
    WINEDEBUG=err+all timeout 300 "$ORBILANE_WINE" wineboot -i >"$log" 2>&1 || status=$?
    if ((status == 0)); then
      timeout 120 "$ORBILANE_WINESERVER" -w || true
      return 0
    fi
    echo "wineboot failed (status $status, try $attempt); the end of $log:" >&2
    tail -n 20 "$log" >&2
    cp "$log" "$log.$attempt"
  done
  echo "error: wineboot failed (status $status); see $log" >&2
  return 1
}

orbilane_stop_wine() {
  [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]] || return 0
  timeout 30 "$ORBILANE_WINESERVER" -k >/dev/null 2>&1 || true
}

# The Windows form of a Linux path (Wine maps / to drive Z:).
orbilane_windows_path() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}
