#!/usr/bin/env bash
# Starts and stops the throw-away Windows machine of one test run: a fresh
# 32-bit WINEPREFIX under the build folder and a virtual X server on a free
# display, both gone after the run.
#
#   tests/win32/wine-session.sh start SESSION_DIR [win32|win64]
#   tests/win32/wine-session.sh stop SESSION_DIR
#
# win64 makes a 64-bit prefix instead, which runs programs of both widths
# (the benchmarks: the 32-bit against the 64-bit decoder, and the installers in
# the prefix they were first measured in); the tests use win32.
#
# start writes SESSION_DIR/session.env (WINEPREFIX, WINEARCH, DISPLAY, ...),
# which tests/win32/wine-run.sh reads to run a program in that machine.
# Exits non-zero when the prefix cannot be made or no display comes up.
set -euo pipefail

Say() {
  printf 'wine-session: %s\n' "$*" >&2
}

# The first display number from 90 on that has neither a lock file nor a socket.
FreeDisplay() {
  local number
  for ((number = 90; number < 400; number++)); do
    if [[ ! -e /tmp/.X$number-lock && ! -e /tmp/.X11-unix/X$number ]]; then
      printf '%s\n' "$number"
      return 0
    fi
  done
  return 1
}

Start() {
  local session=$1 arch=$2 display attempt
  [[ $arch == win32 || $arch == win64 ]] || { Say "unknown prefix architecture: $arch"; return 64; }
  Stop "$session" 2>/dev/null || true
  mkdir -p "$session"
  session=$(realpath "$session")

  # Two runs may pick the same free number at once; Xvfb refuses the second
  # one, which then tries the next number.
  for attempt in 1 2 3 4 5; do
    display=$(FreeDisplay) || { Say "no free X display"; return 1; }
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$session/xvfb.log" 2>&1 &
    printf '%s\n' $! >"$session/xvfb.pid"
    for _ in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$display ]] && break
      kill -0 "$(cat "$session/xvfb.pid")" 2>/dev/null || break
      sleep 0.1
    done
    [[ -e /tmp/.X11-unix/X$display ]] && break
    display=
  done
  [[ -n $display ]] || { Say "Xvfb did not start (see $session/xvfb.log)"; return 1; }

  cat >"$session/session.env" <<ENV
export WINEPREFIX=$session/prefix
export WINEARCH=$arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
export DISPLAY=:$display
ENV
  # shellcheck source=/dev/null
  source "$session/session.env"
  # One server for the whole run, so that programs start quickly; it goes
  # into the background by itself.
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >"$session/wineserver.log" 2>&1
  if ! wineboot -i </dev/null >"$session/wineboot.log" 2>&1; then
    Say "wineboot failed (see $session/wineboot.log)"
    return 1
  fi
  # A program that crashes ends at once with a failure instead of waiting for
  # Wine's debugger, which would hold the test until its time-out.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d 'cmd /c exit' /f </dev/null >>"$session/wineboot.log" 2>&1
  # Wine links Desktop, Documents and the like to the host's home; the tests
  # make and remove shortcuts there, so each becomes a folder of the prefix.
  local folder
  for folder in "$WINEPREFIX/drive_c/users/$(id -un)"/*; do
    if [[ -L $folder ]]; then rm "$folder" && mkdir "$folder"; fi
  done
  Say "prefix $WINEPREFIX on display $DISPLAY"
}

Stop() {
  local session=$1
  if [[ -f $session/session.env ]]; then
    # shellcheck source=/dev/null
    (source "$session/session.env" && wineserver -k 2>/dev/null || true)
  fi
  if [[ -f $session/xvfb.pid ]]; then
    kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
    rm -f "$session/xvfb.pid"
  fi
  rm -rf "$session/prefix" "$session/session.env"
}

case ${1:-} in
  start) Start "${2:?session folder}" "${3:-win32}" ;;
  stop) Stop "${2:?session folder}" ;;
  *) Say "usage: $0 start SESSION_DIR [win32|win64] | stop SESSION_DIR"; exit 64 ;;
esac
