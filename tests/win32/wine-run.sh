#!/usr/bin/env bash
# Runs a Windows program of the build in the test run's Wine machine, and
# exits with the program's exit code. CTest uses it as the emulator of the
# cross build; QZ_WINE_SESSION names the session folder that
# tests/win32/wine-session.sh started (default: wine-session beside the
# program's build folder, found by walking up to CMakeCache.txt).
set -euo pipefail

program=${1:?program}
shift

session=${QZ_WINE_SESSION:-}
if [[ -z $session ]]; then
  folder=$(dirname "$(realpath "$program")")
  while [[ $folder != / && ! -f $folder/CMakeCache.txt ]]; do
    folder=$(dirname "$folder")
  done
  session=$folder/wine-session
fi
if [[ ! -f $session/session.env ]]; then
  printf 'wine-run: no Wine session at %s (start one with tests/win32/wine-session.sh start)\n' \
    "$session" >&2
  exit 125
fi
# shellcheck source=/dev/null
source "$session/session.env"
exec wine "$program" "$@"
